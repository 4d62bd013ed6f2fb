#pragma once

#include "controllers/articles/article_book_links.h"
#include "controllers/screen_state.h"
#include "documents/editable_segments_document.h"
#include "documents/segment_model.h"
#include "models/article_model.h"
#include "models/book_model.h"
#include "text/reader_tote_conversion.h"
#include "utils/async.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class ArticleService;
class BookService;
class RecommendationService;

// The article reader's state: the article shown and the road to it (the
// record handed over, the offline cache and the home snapshot, then the
// server), its content opened as segments, the display list in which links
// to books became book cards and an intro that only repeats the title or
// the summary is gone, the related articles below it, and the page's own
// tote conversion. Opened with a record, an id or both; the load starts
// when the state is made.
class ArticleReaderScreenState final : public ScreenState {
  Q_OBJECT
 public:
  static const QString kLoadErrorText;  // "Мақаланы жүктеу кезінде қате пайда болды"
  static const QString kSegmentsErrorText;  // "Мақала мазмұны бос"
  static const QString kFallbackBodyText;   // the readable fallback's paragraph
  static const QString kEmptyFallbackText;  // the page's box when there are no segments
  static const QString kNoContentText;      // "Мақала мазмұны табылмады"
  static const QString kBookNotFoundText;   // "Кітап базадан табылмады"
  static const QString kRelatedHeading;     // "Қарайлас мақалалар"
  static const QString kRelatedNoneText;    // "Ұқсас мақала табылмады"
  static const QString kRelatedFailedText;  // "Ұқсас мақалаларды жүктеу мүмкін болмады"
  static const QString kAuthorChipLine;     // the line under the author's name
  static const QString kUntitled;           // "Мақала"
  static constexpr qint64 kBookNotFoundMs = 4'000;
  // How far the reader may have scrolled before new content waits.
  static constexpr double kRefetchScrollLimit = 24;
  // The first page of the list searched for an article the detail misses.
  static constexpr int kListFallbackTake = 60;
  // Below this many keys the server's book list is asked for too.
  static constexpr int kLocalCatalogueEnough = 8;

  // `article` or `articleId` (or both) says which article.
  ArticleReaderScreenState(std::optional<ArticleModel> article, std::optional<QString> articleId,
                           QObject* parent = nullptr);
  ~ArticleReaderScreenState() override;

  // The article shown, else the one handed over.
  const std::optional<ArticleModel>& article() const { return article_; }
  const std::optional<ArticleModel>& initialArticle() const { return initialArticle_; }
  const std::optional<EditableSegmentsDocument>& document() const { return document_; }
  const QList<Segment>& segments() const { return segments_; }
  const QList<Segment>& displaySegments() const { return displaySegments_; }
  // What the page lays out: the display list, the base list while that is
  // empty.
  const QList<Segment>& shownSegments() const { return displaySegments_.isEmpty() ? segments_ : displaySegments_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  const std::optional<QString>& segmentsError() const { return segmentsError_; }
  const std::optional<QDateTime>& openedAt() const { return openedAt_; }
  // True when the article shown came from the record handed over or from
  // local data, so the quiet re-fetch follows.
  bool openedFromLocalData() const { return openedFromLocal_; }

  const QList<ArticleModel>& relatedArticles() const { return relatedArticles_; }
  bool relatedLoading() const { return relatedLoading_; }
  const std::optional<QString>& relatedMessage() const { return relatedMessage_; }
  const std::optional<QString>& relatedForArticleId() const { return relatedForArticleId_; }

  // The whole load again (the retry button).
  void reload();
  // The page's scroll offset, which decides whether new content may replace
  // what is being read.
  void setScrollOffset(double offset) { scrollOffset_ = offset; }
  double scrollOffset() const { return scrollOffset_; }

  // The book behind a tapped card, from the local library, else through its
  // slugs in the catalogue; none after telling the reader it was not found.
  QCoro::Task<std::optional<BookModel>> openBookFromCard(BookCardData card);

  // --- Book links ----------------------------------------------------------
  QCoro::Task<QList<Segment>> materializeBookLinks(QList<Segment> segments);
  QCoro::Task<std::optional<BookCardData>> resolveBookCardBySlug(QString slug);
  QCoro::Task<std::optional<BookModel>> resolveBookFromCard(BookCardData card);
  // Fills the slug index once: the local library, the cached book list and,
  // when those give fewer than eight keys, the server's list. Concurrent
  // callers share one load.
  QCoro::Task<void> ensureBookCatalogLoaded();
  std::optional<BookModel> findBookBySlug(const QString& slug) const { return bookSlugIndex_.findBookBySlug(slug); }
  const BookSlugIndex& bookSlugIndex() const { return bookSlugIndex_; }
  // How many catalogue loads ran.
  int bookCatalogLoads() const { return bookCatalogLoads_; }

  // --- Script display ------------------------------------------------------
  // The text in tote with its inline markers intact, once per distinct text.
  QString convertToToteCached(const QString& text) { return tote_.convertToToteCached(text); }
  // The segment transform while tote is on, else none.
  ReaderToteConversion::TextTransform activeTextTransform(bool toteOn) const {
    return tote_.activeTextTransform(toteOn);
  }
  std::uint64_t toteConversions() const { return tote_.conversions(); }
  static QString protectInlineMarkers(const QString& text, QStringList& markers) {
    return ReaderToteConversion::protectInlineMarkersNumbered(text, markers);
  }

  // --- Rules without I/O ---------------------------------------------------
  static ArticleModel ensureArticleReadable(const ArticleModel& article);
  static ArticleModel copyArticleWithContent(const ArticleModel& article, const QString& contentJson,
                                             const std::optional<QString>& thumbnailUrl = std::nullopt,
                                             const std::optional<QString>& coverImageUrl = std::nullopt);
  static QList<Segment> dropLeadingDuplicateIntroSegments(const ArticleModel& article, const QList<Segment>& segments);
  static bool isLikelyDuplicateNarrative(const QString& a, const QString& b);
  static QString normalizeForSummaryCompare(const QString& text);
  // None for dividers, images, videos, tables and book cards; otherwise the
  // cleaned plain text, none when empty.
  static std::optional<QString> narrativeTextOf(const Segment& segment);
  static bool hasNarrativeText(const QList<Segment>& segments);
  static bool hasReadableNarrativeSegments(const QList<Segment>& segments);
  // The summary shows when there is one and no shown segment has text.
  static bool shouldShowArticleSummary(const ArticleModel& article, const QList<Segment>& shown);
  // The text shown when no segment is readable; empty otherwise.
  static QString buildEmergencyReadableText(const ArticleModel& article, const QList<Segment>& segments);
  static QString relatedMeta(const ArticleModel& article);
  static QString relatedTitle(const ArticleModel& article);
  // Without thumbnail images.
  static QList<Segment> withoutThumbnails(const QList<Segment>& segments);

 signals:
  // The article, the load state or the segment lists changed.
  void changed();
  void relatedChanged();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> loadArticle(Lifetime alive, int generation);
  QCoro::Task<std::optional<ArticleModel>> resolveArticleForOpen(QString id, std::optional<ArticleModel> current);
  QCoro::Task<void> refreshArticleFromRemoteIfNeeded(Lifetime alive, QString id);
  QCoro::Task<void> syncDisplaySegments(Lifetime alive, int segmentsGeneration);
  QCoro::Task<void> loadRelatedArticles(Lifetime alive, ArticleModel article);
  QCoro::Task<void> loadBookCatalog(Lifetime alive);
  void startFollowUps(const ArticleModel& article, bool refetch);
  void resetForLoad();

  std::optional<ArticleModel> initialArticle_;
  std::optional<QString> articleId_;
  std::shared_ptr<ArticleService> articleService_;
  std::shared_ptr<BookService> bookService_;
  RecommendationService* recommendations_;

  std::optional<ArticleModel> article_;
  std::optional<EditableSegmentsDocument> document_;
  QList<Segment> segments_;
  // Raised whenever segments_ is replaced: a display list prepared for an
  // older base list is dropped.
  int segmentsGeneration_ = 0;
  QList<Segment> displaySegments_;
  bool isLoading_ = true;
  std::optional<QString> loadError_;
  std::optional<QString> segmentsError_;
  std::optional<QDateTime> openedAt_;
  bool openedFromLocal_ = false;
  int loadGeneration_ = 0;
  double scrollOffset_ = 0;

  QList<ArticleModel> relatedArticles_;
  bool relatedLoading_ = false;
  std::optional<QString> relatedMessage_;
  std::optional<QString> relatedForArticleId_;

  QHash<QString, std::optional<BookCardData>> bookCardCache_;
  BookSlugIndex bookSlugIndex_;
  SingleFlight<void> bookCatalogLoad_;
  int bookCatalogLoads_ = 0;

  ReaderToteConversion tote_{&ReaderToteConversion::convertArticleTextToTote};
};

}  // namespace maralen
