#pragma once

#include "documents/segment_model.h"
#include "text/reader_tote_conversion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

// What a result's excerpt is cut from. A query can match most of a book,
// so the excerpt is cut when a row asks for it, not for every result.
struct BookSearchSnippetSource {
  QString text;            // the text the match was found in
  QString clean;           // that, its white space collapsed
  QString cleanFolded;     // and case-folded
  qsizetype matchAt = -1;  // where the query sits in `text`, or -1
  QString foldedQuery;
  // The collapsed and folded forms follow from the text: results compared
  // as a search is shown again do not compare whole segments three times.
  bool operator==(const BookSearchSnippetSource& other) const {
    return matchAt == other.matchAt && text == other.text && foldedQuery == other.foldedQuery;
  }
};

// One segment that holds the query.
struct BookSearchResult {
  int segmentPosition = 0;  // place in the reader's segment list
  QString query;            // as typed, untrimmed (the replace uses it)
  QString plainText;        // the segment's plain text, trimmed
  BookSearchSnippetSource snippetSource;
  bool matchedInDisplay = false;  // the shown (tote) text holds the query
  bool isTitle = false;
  bool isSubheading = false;

  // "Тарау" for a title, "Бөлім" for a subheading, else "Жол <position+1>".
  QString label() const;
  // The excerpt around the match (BookSearch::buildSearchSnippet's form).
  QString snippet() const;
  bool operator==(const BookSearchResult&) const = default;
};

// The editing side's replace of one result with the replace text.
class SearchReplaceHook {
 public:
  virtual ~SearchReplaceHook() = default;
  virtual void replaceSearchResult(const BookSearchResult& result, const QString& replacement) = 0;
};

// The reader's in-book search: the query and replace texts, the results,
// the active result and whether the panel is open. Every state update
// emits changed() once. The search runs over the segments in memory on
// every keystroke; with the tote setting on, each segment matches in its
// stored Cyrillic form and in its tote form, so a query typed in either
// script finds it.
//
// Case is ignored unit by unit (Unicode simple case folding of each UTF-16
// unit), so the offsets of a match found in the folded text are the
// offsets in the text itself and snippets never shift. What a segment gives
// the search (its plain and tote texts, folded) is kept from one keystroke
// to the next while the segment's fields stay the same; the transform is
// taken to be the reader's one tote conversion.
//
// prepareInBackground() works all of that out on workers, in chunks, when
// the book is shown, so that no keystroke converts a whole book on the UI
// thread. A search while it runs covers the chunks that are ready; the
// results of the others are added, in order, as each chunk arrives.
class BookSearch : public QObject {
  Q_OBJECT

 public:
  // The reader's segment list and its active display transform (empty while
  // the tote setting is off); asked at each search.
  using SegmentsSource = std::function<const QList<Segment>&()>;
  using TransformSource = std::function<ReaderToteConversion::TextTransform()>;

  static constexpr qsizetype kSnippetLimit = 140;
  // Segments prepared per worker job, and jobs at work at once.
  static constexpr qsizetype kPrepareChunk = 1000;
  static constexpr int kChunksInFlight = 2;
  // The units of segment text (plain and tote, folded) a search goes
  // through in one turn of the UI thread; a longer one goes on in the turns
  // after it, its results added in order, as those of a part still being
  // prepared are.
  static constexpr qsizetype kUnitsPerTurn = qsizetype(1) << 21;
  static constexpr qsizetype kSnippetBefore = 45;
  static constexpr qsizetype kSnippetAfter = 75;

  BookSearch(SegmentsSource segments, TransformSource transform, QObject* parent = nullptr);
  ~BookSearch() override;

  // Trimmed and lower-cased.
  static QString normalizeSearchInput(const QString& text);
  // The excerpt around the first occurrence of `normalizedQuery`: white
  // space collapsed, 45 units before and 75 after the match, "..." where
  // cut; "—" for a blank text.
  static QString buildSearchSnippet(const QString& text, const QString& normalizedQuery);
  // The search itself, over `segments` in order: images, tables, videos,
  // book cards, dividers and blank segments are never results.
  static QList<BookSearchResult> search(const QList<Segment>& segments, const QString& query,
                                        const ReaderToteConversion::TextTransform& transform);
  // Each UTF-16 unit (or surrogate pair) case-folded on its own: the length
  // never changes.
  static QString foldCase(const QString& text);
  // QString::simplified(), without a copy when there is nothing to do.
  static QString collapseWhiteSpace(const QString& text);
  // The excerpt of `source`, as buildSearchSnippet cuts it.
  static QString snippetOf(const BookSearchSnippetSource& source);

  // The query field's text (set by the field; no search).
  const QString& query() const { return query_; }
  void setQuery(const QString& text) { query_ = text; }
  const QString& replaceText() const { return replaceText_; }
  void setReplaceText(const QString& text) { replaceText_ = text; }

  // Prepares the texts of the segments as they are now, both scripts, on
  // workers; a run already going is dropped. Called when the book is shown
  // and when its segment list is replaced.
  void prepareInBackground();
  // The background preparation has covered every segment (also when none
  // was asked for).
  bool isPrepared() const { return !preparing_; }
  // The results cover every segment: false while the last search waits for
  // chunks still being prepared.
  bool resultsComplete() const { return !partial_; }

  const QList<BookSearchResult>& results() const { return results_; }
  // The segmentPosition of the result last opened.
  std::optional<int> activeResultPosition() const { return activeResultPosition_; }
  bool isPanelOpen() const { return panelOpen_; }
  bool hasQuery() const { return !query_.trimmed().isEmpty(); }

  // "Нәтиже: n" while the query has a word, else "Іздеу үшін сөз жазыңыз".
  QString statusText() const;
  // Shown when there are no results: "Ештеңе табылмады" or "Кітаптан іздеу
  // дайын".
  QString emptyText() const;

  // The field's text also becomes the query.
  void performBookSearch(const QString& query, bool preservePanelState = false);
  // Runs the search again for a query with a word in it, panels untouched:
  // after a settings change (the script switch) and after an edit.
  void refreshSearchIfNeeded();
  void toggleSearchPanel();
  // The panel's close button: closes and clears the active result; the
  // query and the results remain.
  void closeSearchPanel();
  // Another panel opened.
  void hideSearchPanel();
  void clearBookSearch();
  // Marks the result active and asks the reader to go there (jumpRequested);
  // the panel stays open.
  void goToSearchResult(const BookSearchResult& result);
  // The session was revoked: the panel closes and the results go.
  void closeForRevocation();

  // Editors get the replace field and a Replace button per result.
  bool canEdit() const { return canEdit_; }
  void setCanEdit(bool canEdit);
  void setReplaceHook(SearchReplaceHook* hook) { replaceHook_ = hook; }
  // The Replace button of a result; nothing without a hook.
  void replaceSearchResult(const BookSearchResult& result);

 signals:
  void changed();
  // The panel opened: the contents and bookmarks panels close.
  void otherPanelsClosing();
  void jumpRequested(int segmentPosition);

 private:
  // What one segment gives every search: worked out on its first search and
  // kept while the fields it comes from stay the same.
  struct Prepared {
    // The fields the rest is derived from.
    QString type;
    std::optional<QString> editedText;
    std::optional<QList<Sentence>> sentences;
    std::optional<QString> text;
    std::optional<QString> html;
    std::shared_ptr<const Json> parts;

    bool searchable = false;
    bool isTitle = false;
    bool isSubheading = false;
    QString raw;  // the plain text as it is
    QString plain;
    QString plainFolded;
    QString plainClean;
    QString plainCleanFolded;
    // The tote form, made once the transform is asked for.
    bool hasDisplay = false;
    QString display;
    QString displayFolded;
    QString displayClean;
    QString displayCleanFolded;

    bool sameSource(const Segment& segment) const;
  };
  using PreparedChunk = std::vector<Prepared>;
  static void prepare(Prepared& entry, const Segment& segment);
  static PreparedChunk prepareChunk(const QList<Segment>& segments, qsizetype from, qsizetype to);
  static QCoro::Task<void> runPreparation(QPointer<BookSearch> self, int generation,
                                          std::shared_ptr<const QList<Segment>> segments);
  // Takes a prepared chunk that starts where the ready part ends.
  void acceptChunk(PreparedChunk chunk);
  static void prepareDisplay(Prepared& entry, const ReaderToteConversion::TextTransform& transform);
  static std::optional<BookSearchResult> match(const Prepared& entry, int position, const QString& query,
                                               const QString& foldedQuery, bool tote);
  // Over the positions [from, to) of `segments`, appended to `out`, up to
  // a turn's units of their text: where it stopped.
  qsizetype searchCached(const QList<Segment>& segments, qsizetype from, qsizetype to, const QString& query,
                         const ReaderToteConversion::TextTransform& transform, QList<BookSearchResult>& out);
  // A turn of the last search from `from`: how far it came, whether it is
  // complete, and its next turn.
  void searchTurn(const QList<Segment>& segments, qsizetype from);
  // The last search, on from where it stopped, unless it waits for a part
  // still being prepared.
  void continueSearch();
  // Where the search stops for now: the end of the ready part while a
  // preparation runs.
  qsizetype searchLimit(qsizetype segments) const;
  void dropActiveResultIfGone();

  std::vector<Prepared> prepared_;
  // A preparation in the background: its run, and how far it has come.
  int generation_ = 0;
  bool preparing_ = false;
  qsizetype readyUpTo_ = 0;
  qsizetype preparingTotal_ = 0;
  bool partial_ = false;
  // How far the last search has come, and its next turn.
  qsizetype searchedUpTo_ = 0;
  QTimer continuation_;
  SegmentsSource segments_;
  TransformSource transform_;
  QString query_;
  QString replaceText_;
  QList<BookSearchResult> results_;
  std::optional<int> activeResultPosition_;
  bool panelOpen_ = false;
  bool canEdit_ = false;
  SearchReplaceHook* replaceHook_ = nullptr;
};

}  // namespace maralen
