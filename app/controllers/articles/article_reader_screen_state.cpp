/*
 * Holds the state behind the article reading page: it finds a readable copy of one article, turns
 * it into segments and fills in the related list and the linked books. A load starts from the
 * passed record, then tries the cache, then the remote service, and only after the text is shown
 * do the follow-ups start. Coroutines report back through members and the changed and
 * relatedChanged signals. Since they can resume late, they test a Lifetime before touching
 * members, and generation counters or the article id tell stale results from current ones. The
 * rules at the end are plain functions over an article and its segments.
 */
#include "controllers/articles/article_reader_screen_state.h"

#include "controllers/articles/article_related.h"
#include "documents/segment_tag_utils.h"
#include "services/article_service.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/recommendation_service.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

namespace maralen {
namespace {

// Matches a run of typographic apostrophes, straight apostrophes or backticks. The static pattern
// is compiled once and shared by later calls.
const QRegularExpression& apostropheRun() {
  static const QRegularExpression pattern(QStringLiteral("[\u2019'`]+"));
  return pattern;
}

// A missing value and a blank one both come out as an empty string, so callers need a single
// isEmpty test.
QString trimmedOr(const std::optional<QString>& text) {
  return text ? text->trimmed() : QString();
}

bool isThumbnail(const Segment& segment) {
  return segment.isImage() && segment.hasTag(QStringLiteral("THUMBNAIL"));
}

void logFailure(const char* what, const std::exception& error) {
  qInfo().noquote() << "article reader:" << what << failureTextForm(error);
}

}  // namespace

const QString ArticleReaderScreenState::kLoadErrorText = QStringLiteral("Мақаланы жүктеу кезінде қате пайда болды");
const QString ArticleReaderScreenState::kSegmentsErrorText = QStringLiteral("Мақала мазмұны бос");
// ensureArticleReadable makes this the single body paragraph when an article has neither a body
// nor a summary.
const QString ArticleReaderScreenState::kFallbackBodyText =
    QStringLiteral("Мақала мазмұны уақытша жүктелмеді. Кейін қайта ашып көріңіз.");
// Last choice of buildEmergencyReadableText, after the content and the summary. Unlike
// kFallbackBodyText it is returned as plain text and not put into a segment.
const QString ArticleReaderScreenState::kEmptyFallbackText =
    QStringLiteral("Мақала мазмұны уақытша жүктелмеді. Қайта ашып көріңіз.");
const QString ArticleReaderScreenState::kNoContentText = QStringLiteral("Мақала мазмұны табылмады");
const QString ArticleReaderScreenState::kBookNotFoundText = QStringLiteral("Кітап базадан табылмады");
const QString ArticleReaderScreenState::kRelatedHeading = QStringLiteral("Қарайлас мақалалар");
const QString ArticleReaderScreenState::kRelatedNoneText = QStringLiteral("Ұқсас мақала табылмады");
const QString ArticleReaderScreenState::kRelatedFailedText = QStringLiteral("Ұқсас мақалаларды жүктеу мүмкін болмады");
const QString ArticleReaderScreenState::kAuthorChipLine =
    QStringLiteral("Автор беті: шығармалары, өмірбаяны және зерттеу материалдары");
const QString ArticleReaderScreenState::kUntitled = QStringLiteral("Мақала");

// The article is copied into initialArticle_ and moved into article_. Members are initialised in
// the order the class declares them, so initialArticle_ has to be declared before article_, or it
// would copy a moved-from value. Qt calls slots in the order of connection, so the cache reset
// below runs ahead of slots that are connected to changed later.
ArticleReaderScreenState::ArticleReaderScreenState(std::optional<ArticleModel> article,
                                                   std::optional<QString> articleId, QObject* parent)
    : ScreenState(parent),
      initialArticle_(article),
      articleId_(std::move(articleId)),
      articleService_(std::make_shared<ArticleService>()),
      bookService_(std::make_shared<BookService>()),
      recommendations_(&RecommendationService::instance()),
      article_(std::move(article)),
      userService_(std::make_shared<UserService>()) {
  // Every change of the lists is announced: the kept count goes with it.
  connect(this, &ArticleReaderScreenState::changed, this, [this] { readableCountCache_.reset(); });
  lifecycleConnection_ = connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                 [this](AppLifecycleState state) { handleLifecycle(state); });
  run(loadUserStatus(), QStringLiteral("article reader: user"));
  reload();
}

// The call belongs in this destructor: once a base destructor runs, virtual calls no longer reach
// the overrides of this class.
ArticleReaderScreenState::~ArticleReaderScreenState() {
  dispose();
}

// Order matters here. Lifecycle events and timers stop first, then the progress snapshot is
// started while the services are still usable, and the services are disposed last. The
// recommendation service is a shared instance, so it is left alone.
void ArticleReaderScreenState::onDispose() {
  disconnect(lifecycleConnection_);
  cancelReadingTimers();
  // Started before the page goes: the position is taken at once.
  spawn(recordReadProgressSnapshot(QStringLiteral("article_reader_dispose")),
        QStringLiteral("article reader: snapshot"));
  hooks_ = {};
  closeInPlaceEditor();
  articleService_->dispose();
  bookService_->dispose();
  userService_->dispose();
}

// Clears what belongs to one opening but leaves article_, segments_ and document_ in place,
// because loadArticle takes article_ as its starting record.
void ArticleReaderScreenState::resetForLoad() {
  isLoading_ = true;
  loadError_.reset();
  segmentsError_.reset();
  relatedArticles_.clear();
  relatedLoading_ = false;
  relatedMessage_.reset();
  relatedForArticleId_.reset();
  openedAt_.reset();
  displaySegments_.clear();
  resetReadingForOpen();
}

void ArticleReaderScreenState::reload() {
  if (isDisposed()) return;
  resetForLoad();
  // The new number makes a load that is still waiting outdated: it compares its own number after
  // each wait and leaves without writing anything.
  const int generation = ++loadGeneration_;
  emit changed();
  emit relatedChanged();
  run(loadArticle(lifetime(), generation), QStringLiteral("article reader: load"));
}

// Picks the record in steps, each taken only if the one before gave no content: the record already
// held, the local cache, then resolveArticleForOpen. Members are written together after the last
// wait, so the page does not see a half-loaded article.
QCoro::Task<void> ArticleReaderScreenState::loadArticle(Lifetime alive, int generation) {
  // The local pointer keeps the service object alive while the coroutine is suspended, even if the
  // state itself is destroyed meanwhile.
  const std::shared_ptr<ArticleService> service = articleService_;
  try {
    // An explicit id wins over the id of the held record. A blank one counts as missing, so an
    // articleId_ of two spaces falls through to article_->id.
    QString id = articleId_ && !articleId_->trimmed().isEmpty() ? *articleId_ : (article_ ? article_->id : QString());
    id = id.trimmed();
    if (id.isEmpty()) throw StateError(QStringLiteral("the article has no id"));
    std::optional<ArticleModel> record = article_;
    const bool passedWithContent = record && record->hasContent();
    bool fromLocal = false;
    if (!passedWithContent) {
      std::optional<ArticleModel> cached = co_await service->loadCachedArticle(id);
      // The test of alive must come first: loadGeneration_ is a member and may be read only while
      // the state still exists.
      if (!alive || generation != loadGeneration_) co_return;
      if (cached) {
        record = std::move(cached);
        fromLocal = true;
      }
    }
    if (!record || !record->hasContent()) {
      // The record found so far goes along as the fallback, so an article without a body still
      // opens when the remote calls fail. The StateError below is thrown only if there was no
      // record at all.
      record = co_await resolveArticleForOpen(id, record);
      if (!alive || generation != loadGeneration_) co_return;
    }
    if (!record) throw StateError(QStringLiteral("no source has the article"));
    const ArticleModel readable = ensureArticleReadable(*record);
    EditableSegmentsDocument document =
        EditableSegmentsDocument::fromContentJson(readable.contentJson.value_or(QString()));
    // Both lists are taken before the document is moved into document_ further down, since the
    // moved-from object must not be asked for its segments.
    QList<Segment> segments = document.segments();
    QList<Segment> display = dropLeadingDuplicateIntroSegments(readable, segments);

    article_ = readable;
    document_ = std::move(document);
    segments_ = std::move(segments);
    // Marks any syncDisplaySegments run that started from the previous segments as outdated, so it
    // cannot overwrite the new display list.
    ++segmentsGeneration_;
    displaySegments_ = std::move(display);
    segmentsError_ = segments_.isEmpty() ? std::optional<QString>(kSegmentsErrorText) : std::nullopt;
    isLoading_ = false;
    resetReadingForOpen();
    // Set only now that the text is ready, so the time spent loading does not count as time since
    // opening.
    openedAt_ = Clock::current().nowUtc();
    // Tells startFollowUps whether to fetch again. A record that was passed with content or found
    // in the cache may be behind the server, while one that came only from resolveArticleForOpen
    // needs no second request.
    openedFromLocal_ = passedWithContent || fromLocal;
    emit changed();
    emit actionsChanged();
    run(loadArticleActionState(readable.id), QStringLiteral("article reader: like and save"));
    // The record as it came, not the readable copy: a placeholder paragraph
    // must never become the stored body of the article.
    spawn(service->cacheArticleLocally(*record), QStringLiteral("article reader: cache"));
    startFollowUps(readable, openedFromLocal_);
  } catch (const std::exception& error) {
    logFailure("the article did not load:", error);
    // A failure of an outdated load is logged but must not put an error over the newer load, which
    // may already show its text.
    if (!alive || generation != loadGeneration_) co_return;
    isLoading_ = false;
    loadError_ = kLoadErrorText;
    emit changed();
  }
}

// Runs once the article is on the page, so none of these steps delays the text. The article is a
// reference to a local of loadArticle. The member coroutines started here therefore take their
// article or id by value and keep their own copy while suspended.
void ArticleReaderScreenState::startFollowUps(const ArticleModel& article, bool refetch) {
  run(syncDisplaySegments(lifetime(), segmentsGeneration_), QStringLiteral("article reader: display list"));
  spawn(articleService_->recordRead(article.id.trimmed()), QStringLiteral("article reader: read mark"));
  recommendations_->trackArticleOpen(article, QStringLiteral("article_reader_open"));
  run(loadRelatedArticles(lifetime(), article), QStringLiteral("article reader: related"));
  if (refetch)
    run(refreshArticleFromRemoteIfNeeded(lifetime(), article.id), QStringLiteral("article reader: re-fetch"));
}

// Asks for the single article first, then searches a list page for the same trimmed id, and
// finally returns the record it was given. Each request has its own try block, so a failed detail
// request still leads to the list. The result is empty only if the caller had no record either.
QCoro::Task<std::optional<ArticleModel>> ArticleReaderScreenState::resolveArticleForOpen(
    QString id, std::optional<ArticleModel> current) {
  const QString wanted = id.trimmed();
  if (wanted.isEmpty()) co_return current;
  const std::shared_ptr<ArticleService> service = articleService_;
  try {
    std::optional<ArticleModel> found = co_await service->fetchArticle(wanted);
    if (found) co_return found;
  } catch (const std::exception& error) {
    logFailure("the detail did not load:", error);
  }
  try {
    ArticleListQuery query;
    // The match is opened for reading, so the list entries have to carry their bodies.
    query.includeContent = true;
    const QList<ArticleModel> page = co_await service->fetchArticles(kListFallbackTake, query);
    for (const ArticleModel& article : page)
      if (article.id.trimmed() == wanted) co_return article;
  } catch (const std::exception& error) {
    logFailure("the list did not load:", error);
  }
  co_return current;
}

// Brings an article opened from local data up to date without showing a loading state. Failures
// are only logged, and the text already on the page stays.
QCoro::Task<void> ArticleReaderScreenState::refreshArticleFromRemoteIfNeeded(Lifetime alive, QString id) {
  const QString wanted = id.trimmed();
  if (wanted.isEmpty()) co_return;
  const std::shared_ptr<ArticleService> service = articleService_;
  try {
    const std::optional<ArticleModel> fetched = co_await service->fetchArticle(wanted);
    // While the request was pending the page may have closed or switched to another article, so
    // the id is compared again before anything is replaced.
    if (!alive || !fetched || !article_ || article_->id.trimmed() != wanted) co_return;
    const ArticleModel fresh = ensureArticleReadable(*fetched);
    const bool contentChanged = fresh.contentJson.value_or(QString()) != article_->contentJson.value_or(QString());
    const bool metadataChanged = fresh.updatedAt != article_->updatedAt || fresh.title != article_->title ||
                                 fresh.summary != article_->summary || fresh.thumbnailUrl != article_->thumbnailUrl ||
                                 fresh.coverImageUrl != article_->coverImageUrl;
    if (!contentChanged && !metadataChanged) co_return;
    // Replacing the text under someone who has scrolled past the limit would lose their place, so
    // the whole update is skipped, new title and pictures included. A change of metadata alone is
    // applied at any scroll position.
    if (scrollOffset_ > kRefetchScrollLimit && article_->hasContent() && contentChanged) co_return;
    EditableSegmentsDocument document =
        EditableSegmentsDocument::fromContentJson(fresh.contentJson.value_or(QString()));
    article_ = fresh;
    segments_ = document.segments();
    ++segmentsGeneration_;
    document_ = std::move(document);
    displaySegments_ = dropLeadingDuplicateIntroSegments(fresh, segments_);
    segmentsError_ = segments_.isEmpty() ? std::optional<QString>(kSegmentsErrorText) : std::nullopt;
    emit changed();
    run(syncDisplaySegments(lifetime(), segmentsGeneration_), QStringLiteral("article reader: display list"));
    run(loadRelatedArticles(lifetime(), fresh), QStringLiteral("article reader: related"));
  } catch (const std::exception& error) {
    logFailure("the re-fetch failed:", error);
  }
}

// Computes the display list in the background: book links are materialised first, then the leading
// repeats of title and summary are dropped again, because the work starts from the full base list.
// If this throws, the base list is shown.
QCoro::Task<void> ArticleReaderScreenState::syncDisplaySegments(Lifetime alive, int segmentsGeneration) {
  // A copy, because segments_ can be replaced while the book lookups are pending.
  const QList<Segment> base = segments_;
  QList<Segment> result;
  try {
    result = co_await materializeBookLinks(base);
    if (!alive) co_return;
    const std::optional<ArticleModel>& article = article_ ? article_ : initialArticle_;
    if (article) result = dropLeadingDuplicateIntroSegments(*article, result);
  } catch (const std::exception& error) {
    logFailure("the display list fell back to the base list:", error);
    result = base;
  }
  // Only the run that belongs to the current segments may publish. If a refresh raised the counter
  // from 3 to 4, the run holding 3 ends here.
  if (!alive || segmentsGeneration != segmentsGeneration_) co_return;
  displaySegments_ = std::move(result);
  emit changed();
}

// All slugs are looked up before the segments are built, because the building step takes a plain
// callback that cannot wait. Without slugs no lookup is made.
QCoro::Task<QList<Segment>> ArticleReaderScreenState::materializeBookLinks(QList<Segment> segments) {
  const QStringList slugs = ArticleBookLinks::slugsToResolve(segments);
  if (slugs.isEmpty()) co_return ArticleBookLinks::materializeBookLinks(segments, {});
  Lifetime alive = lifetime();
  QHash<QString, std::optional<BookCardData>> cards;
  for (const QString& slug : slugs) {
    if (cards.contains(slug)) continue;
    std::optional<BookCardData> card = co_await resolveBookCardBySlug(slug);
    // The state is gone, so the segments go back unchanged and the caller drops them after its own
    // check.
    if (!alive) co_return segments;
    if (!card) qInfo().noquote() << "article reader: no book for the link" << slug;
    cards.insert(slug, std::move(card));
  }
  co_return ArticleBookLinks::materializeBookLinks(
      segments, [&cards](const QString& slug) { return cards.value(slug, std::nullopt); });
}

QCoro::Task<std::optional<BookCardData>> ArticleReaderScreenState::resolveBookCardBySlug(QString slug) {
  const std::optional<QString> key = ArticleBookLinks::normalizeBookSlug(slug);
  if (!key) co_return std::nullopt;
  // An entry may hold an empty card, meaning the slug was looked up before and no book was found.
  // Misses are kept like hits, so a dead link is not searched again.
  if (const auto cached = bookCardCache_.constFind(*key); cached != bookCardCache_.constEnd()) co_return *cached;
  Lifetime alive = lifetime();
  co_await ensureBookCatalogLoaded();
  if (!alive) co_return std::nullopt;
  const std::optional<BookModel> book = findBookBySlug(*key);
  std::optional<BookCardData> card = book ? std::optional(ArticleBookLinks::bookCardOf(*book)) : std::nullopt;
  bookCardCache_.insert(*key, card);
  co_return card;
}

QCoro::Task<void> ArticleReaderScreenState::ensureBookCatalogLoaded() {
  // An empty index counts as not loaded, so a catalogue that yielded no books is tried again on
  // the next call.
  if (!bookSlugIndex_.isEmpty()) co_return;
  co_await bookCatalogLoad_.run([this] { return loadBookCatalog(lifetime()); });
}

// Fills the slug index from the local library, then the cached list, and asks the server only if
// both together gave fewer than kLocalCatalogueEnough entries. Each source has its own try block,
// so one that fails does not keep the others from being read.
QCoro::Task<void> ArticleReaderScreenState::loadBookCatalog(Lifetime alive) {
  ++bookCatalogLoads_;
  bookSlugIndex_.clear();
  const std::shared_ptr<BookService> books = bookService_;
  try {
    BookListQuery query;
    query.includeInactive = true;
    const QList<BookModel> local = co_await BookLocalDb::instance().getBooks(query);
    if (!alive) co_return;
    bookSlugIndex_.indexBooks(local);
  } catch (const std::exception& error) {
    logFailure("the local library was not read:", error);
    if (!alive) co_return;
  }
  try {
    const QList<BookModel> cached = co_await books->loadCachedBooks();
    if (!alive) co_return;
    bookSlugIndex_.indexBooks(cached);
  } catch (const std::exception& error) {
    logFailure("the cached book list was not read:", error);
    if (!alive) co_return;
  }
  if (bookSlugIndex_.size() >= kLocalCatalogueEnough) co_return;
  try {
    const QList<BookModel> server = co_await books->getBooks();
    if (!alive) co_return;
    bookSlugIndex_.indexBooks(server);
  } catch (const std::exception& error) {
    logFailure("the server's book list did not load:", error);
  }
}

// Looks for the book by id in the local library, then by slug in the catalogue. An error while
// reading the library is not final, and the slug search still runs.
QCoro::Task<std::optional<BookModel>> ArticleReaderScreenState::resolveBookFromCard(BookCardData card) {
  Lifetime alive = lifetime();
  const QString id = trimmedOr(card.id);
  if (!id.isEmpty()) {
    try {
      std::optional<BookModel> book = co_await BookLocalDb::instance().getBookById(id);
      if (book) co_return book;
    } catch (const std::exception& error) {
      logFailure("the local library was not read:", error);
    }
    if (!alive) co_return std::nullopt;
  }
  QStringList candidates;
  const auto add = [&candidates](const QString& candidate) {
    if (!candidate.isEmpty() && !candidates.contains(candidate)) candidates.append(candidate);
  };
  // The order of the candidates is their priority, since the first hit is returned: the id itself,
  // links in the subtitle, links in the description, and last a slug built from the title.
  add(id);
  if (card.subtitle)
    for (const QString& slug : ArticleBookLinks::extractBookLinkSlugs(*card.subtitle)) add(slug);
  if (card.description)
    for (const QString& slug : ArticleBookLinks::extractBookLinkSlugs(*card.description)) add(slug);
  if (card.title) add(ArticleBookLinks::slugifyLatinText(*card.title).value_or(QString()));
  co_await ensureBookCatalogLoaded();
  if (!alive) co_return std::nullopt;
  for (const QString& candidate : std::as_const(candidates))
    if (const std::optional<QString> key = ArticleBookLinks::normalizeBookSlug(candidate))
      if (std::optional<BookModel> book = findBookBySlug(*key)) co_return book;
  co_return std::nullopt;
}

QCoro::Task<std::optional<BookModel>> ArticleReaderScreenState::openBookFromCard(BookCardData card) {
  Lifetime alive = lifetime();
  std::optional<BookModel> book;
  const QString id = trimmedOr(card.id);
  if (!id.isEmpty()) {
    try {
      book = co_await BookLocalDb::instance().getBookById(id);
    } catch (const std::exception& error) {
      logFailure("the local library was not read:", error);
    }
    if (!alive) co_return std::nullopt;
  }
  if (!book) book = co_await resolveBookFromCard(card);
  if (!alive) co_return std::nullopt;
  // Posted only when every lookup came back empty and the page is still there. The caller gets an
  // empty result in that case.
  if (!book) postInfo(kBookNotFoundText, kBookNotFoundMs);
  co_return book;
}

// Starts from the recommendations, keeps those of the same family and tops them up from a general
// list when there are fewer than kLimit. If that path throws, a second attempt chooses from the
// general list alone.
QCoro::Task<void> ArticleReaderScreenState::loadRelatedArticles(Lifetime alive, ArticleModel article) {
  const QString id = article.id.trimmed();
  if (id.isEmpty()) co_return;
  relatedLoading_ = true;
  relatedMessage_.reset();
  relatedArticles_.clear();
  // Names the article the list is being built for. A run that comes back to find another id here
  // ends without touching the list.
  relatedForArticleId_ = id;
  emit relatedChanged();
  const std::shared_ptr<ArticleService> service = articleService_;
  RecommendationService* recommendations = recommendations_;
  // Ends the loading state in one place. The message is set only for an empty list, and its text
  // depends on which attempt got this far.
  const auto apply = [this](QList<ArticleModel> chosen, const QString& emptyText) {
    relatedArticles_ = std::move(chosen);
    relatedLoading_ = false;
    relatedMessage_ = relatedArticles_.isEmpty() ? std::optional<QString>(emptyText) : std::nullopt;
    emit relatedChanged();
  };
  bool failed = false;
  try {
    const QList<ArticleModel> recommended = co_await recommendations->fetchNextToReadArticles(id);
    if (!alive) co_return;
    QList<ArticleModel> primary;
    for (const ArticleModel& candidate : ArticleRelated::filterArticlesToSameFamily(article, recommended))
      if (candidate.id.trimmed() != id) primary.append(candidate);
    QList<ArticleModel> selection;
    if (primary.size() < ArticleRelated::kLimit) {
      const QList<ArticleModel> candidates = co_await service->fetchArticles(ArticleRelated::kCandidateCount);
      if (!alive) co_return;
      selection = ArticleRelated::selectRelatedArticles(article, candidates);
    }
    if (relatedForArticleId_ != id) co_return;
    apply(ArticleRelated::mergeRelatedArticles(id, selection, primary), kRelatedNoneText);
  } catch (const std::exception& error) {
    logFailure("the related articles did not load:", error);
    // C++ does not allow co_await inside a catch block, so the failure is only noted here and the
    // second request is made after it.
    failed = true;
  }
  if (!failed) co_return;
  if (!alive) co_return;
  try {
    const QList<ArticleModel> candidates = co_await service->fetchArticles(ArticleRelated::kCandidateCount);
    if (!alive || relatedForArticleId_ != id) co_return;
    apply(ArticleRelated::selectRelatedArticles(article, candidates), kRelatedFailedText);
  } catch (const std::exception& error) {
    logFailure("the related fallback failed:", error);
    if (!alive || relatedForArticleId_ != id) co_return;
    apply({}, kRelatedFailedText);
  }
}

// --- Rules without I/O -------------------------------------------------------

ArticleModel ArticleReaderScreenState::ensureArticleReadable(const ArticleModel& article) {
  // Content is returned untouched. Otherwise a document with one paragraph is built from the
  // summary, or from kFallbackBodyText if there is none, so that the parser and the page handle it
  // like any other body.
  if (article.hasContent()) return article;
  const QString summary = article.displaySummary().value_or(QString());
  const QString text = summary.isEmpty() ? kFallbackBodyText : summary;
  const Json content{{"segments", Json::array({Json{{"type", "paragraph"}, {"index", 0}, {"text", toStd(text)}}})}};
  return copyArticleWithContent(article, fromStd(content.dump()));
}

// An empty optional for a picture address means the current one is kept, so this function cannot
// be used to clear a picture. updatedAt is set to the present time on the copy.
ArticleModel ArticleReaderScreenState::copyArticleWithContent(const ArticleModel& article, const QString& contentJson,
                                                              const std::optional<QString>& thumbnailUrl,
                                                              const std::optional<QString>& coverImageUrl) {
  ArticleModel copy = article;
  copy.contentJson = contentJson;
  if (thumbnailUrl) copy.thumbnailUrl = thumbnailUrl;
  if (coverImageUrl) copy.coverImageUrl = coverImageUrl;
  copy.updatedAt = Clock::current().nowLocal().toString(Qt::ISODateWithMs);
  // The categories stay: they decide the article's family, which must not
  // change because its body was filled in or saved.
  return copy;
}

// Reduces text to lower-case letters, digits and single spaces, so that two versions differing
// only in punctuation compare equal. The Kazakh letters and ё are listed one by one because they
// lie outside the range а-я.
QString ArticleReaderScreenState::normalizeForSummaryCompare(const QString& text) {
  static const QRegularExpression outside(
      QStringLiteral("[^a-z0-9а-яёәіңғүұқөһ\\s]+"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  QString out = text.toLower();
  // Apostrophes go before the other signs become spaces, so they do not split a word: "Don't
  // Stop!" gives "dont stop", not "don t stop".
  out.remove(apostropheRun());
  out.replace(outside, QStringLiteral(" "));
  out.replace(spaces, QStringLiteral(" "));
  return out.trimmed();
}

bool ArticleReaderScreenState::isLikelyDuplicateNarrative(const QString& a, const QString& b) {
  const QString first = normalizeForSummaryCompare(a);
  const QString second = normalizeForSummaryCompare(b);
  // Two texts made only of punctuation both reduce to an empty string and would otherwise pass as
  // equal.
  if (first.isEmpty() || second.isEmpty()) return false;
  if (first == second) return true;
  const QString& shorter = first.size() <= second.size() ? first : second;
  const QString& longer = first.size() <= second.size() ? second : first;
  if (!longer.contains(shorter)) return false;
  // Containment alone is too weak, since a short title can occur inside a long paragraph. With 90
  // of 100 characters the ratio is 0.9 and the texts count as duplicates; with 30 of 100 it is 0.3
  // and they do not.
  return double(shorter.size()) / double(longer.size()) >= 0.82;
}

std::optional<QString> ArticleReaderScreenState::narrativeTextOf(const Segment& segment) {
  if (segment.isDivider() || segment.isImage() || segment.isBookCard()) return std::nullopt;
  const QString base = segment.baseType();
  if (base == QLatin1String("video") || base == QLatin1String("table")) return std::nullopt;
  const QString text =
      SegmentTagUtils::sanitizePreviewText(EditableSegmentsDocument::plainTextOf(segment).trimmed()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

bool ArticleReaderScreenState::hasNarrativeText(const QList<Segment>& segments) {
  for (const Segment& segment : segments)
    if (narrativeTextOf(segment)) return true;
  return false;
}

// Removes the opening paragraphs that repeat the title or the summary, each at most once and in
// either order. With the title "Abai" and the summary "A great poet", the segments picture,
// "Abai", "A great poet", body become picture, body. The search ends at the first text that
// matches neither, so repeats later in the article stay.
QList<Segment> ArticleReaderScreenState::dropLeadingDuplicateIntroSegments(const ArticleModel& article,
                                                                           const QList<Segment>& segments) {
  if (segments.isEmpty()) return segments;
  QString title = SegmentTagUtils::sanitizePreviewText(article.title);
  if (title.isEmpty()) title = kUntitled;
  title = title.trimmed();
  const QString summary = trimmedOr(article.displaySummary());
  if (title.isEmpty() && summary.isEmpty()) return segments;
  QSet<qsizetype> marked;
  bool titleDropped = false;
  bool summaryDropped = false;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const std::optional<QString> text = narrativeTextOf(segments.at(i));
    // Pictures, dividers and other segments without text are passed over and kept. They do not end
    // the search.
    if (!text) continue;
    if (!titleDropped && !title.isEmpty() && isLikelyDuplicateNarrative(*text, title)) {
      // If title and summary are the same, the first match is used up as the title and a second
      // one can still go as the summary.
      titleDropped = true;
    } else if (!summaryDropped && !summary.isEmpty() && isLikelyDuplicateNarrative(*text, summary)) {
      summaryDropped = true;
    } else {
      break;
    }
    marked.insert(i);
    if (titleDropped && (summary.isEmpty() || summaryDropped)) break;
  }
  if (marked.isEmpty()) return segments;
  QList<Segment> out;
  out.reserve(segments.size() - marked.size());
  for (qsizetype i = 0; i < segments.size(); ++i)
    if (!marked.contains(i)) out.append(segments.at(i));
  return out;
}

// Wider than hasNarrativeText: pictures, book cards, videos and tables count as something to read
// here, while thumbnails and dividers do not.
bool ArticleReaderScreenState::hasReadableNarrativeSegments(const QList<Segment>& segments) {
  for (const Segment& segment : segments) {
    if (isThumbnail(segment) || segment.isDivider()) continue;
    if (segment.isImage() || segment.isBookCard()) return true;
    const QString base = segment.baseType();
    if (base == QLatin1String("video") || base == QLatin1String("table")) return true;
    if (!SegmentTagUtils::sanitizePreviewText(EditableSegmentsDocument::plainTextOf(segment).trimmed())
             .trimmed()
             .isEmpty())
      return true;
  }
  return false;
}

// The summary appears only when the shown segments have no text of their own, so a body made up of
// pictures still gets it.
bool ArticleReaderScreenState::shouldShowArticleSummary(const ArticleModel& article, const QList<Segment>& shown) {
  return !article.displaySummary().value_or(QString()).isEmpty() && !hasNarrativeText(shown);
}

// An empty result means the segments can be read as they are. Otherwise the result always has
// text, taken from the content, the summary or the fixed message, in that order.
QString ArticleReaderScreenState::buildEmergencyReadableText(const ArticleModel& article,
                                                             const QList<Segment>& segments) {
  if (hasReadableNarrativeSegments(segments)) return QString();
  const QString content = SegmentTagUtils::sanitizePreviewText(article.contentJson.value_or(QString()));
  // Very short remains are passed over in favour of the summary: 20 characters are not enough, 21
  // are.
  if (content.size() > 20) return content;
  const QString summary = trimmedOr(article.displaySummary());
  if (!summary.isEmpty()) return summary;
  return kEmptyFallbackText;
}

QString ArticleReaderScreenState::relatedMeta(const ArticleModel& article) {
  QStringList parts;
  for (const QString& part : {trimmedOr(article.categoryName), trimmedOr(article.articleType)})
    if (!part.isEmpty()) parts.append(part);
  // Tags stand in only when both category and type are blank, and at most two are used. A category
  // "History" with the type "Essay" gives "History • Essay" and no tags.
  if (parts.isEmpty()) parts = article.normalizedTags().mid(0, 2);
  return parts.join(QStringLiteral(" • "));
}

QString ArticleReaderScreenState::relatedTitle(const ArticleModel& article) {
  const QString title = SegmentTagUtils::sanitizePreviewText(article.title);
  return title.isEmpty() ? kUntitled : title;
}

QList<Segment> ArticleReaderScreenState::withoutThumbnails(const QList<Segment>& segments) {
  QList<Segment> out;
  out.reserve(segments.size());
  for (const Segment& segment : segments)
    if (!isThumbnail(segment)) out.append(segment);
  return out;
}

}  // namespace maralen
