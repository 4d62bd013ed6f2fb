/*
 * Holds the reading state of one open book and moves it between storage, the services and the
 * view. initState binds the state, afterFirstFrame starts the load, which reads the saved position
 * first and the document second, and saving is held back until both are in place. A save takes a
 * snapshot at once and hands it to a write queue keyed by book. Coroutines hold a shared pointer
 * to the state and check mounted() after waiting, because the screen may close meanwhile.
 */
#include "controllers/reader/word_viewer_screen_state.h"

#include "controllers/failure_in_script.h"
#include "controllers/settings_controller.h"
#include "platform/heap_release.h"
#include "services/account_security_client.h"
#include "services/book_continue_reading_service.h"
#include "services/book_document_loader.h"
#include "services/book_reading_position_service.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/image_downloader.h"
#include "services/reader_position_write_queue.h"
#include "services/reading_session_sink.h"
#include "services/recommendation_service.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace maralen {

const QString WordViewerScreenState::kLoadFailedPrefix = QStringLiteral("Кітапты оқуда қателік: ");
const QString WordViewerScreenState::kUnreadableBook = QStringLiteral("Кітапты ашу мүмкін болмады.");
const QString WordViewerScreenState::kSaveFailedPrefix = QStringLiteral("Сегменттерді сақтау кезінде қателік: ");
const QString WordViewerScreenState::kCopiedMessage = QStringLiteral("Мәтін көшірілді");
const QString WordViewerScreenState::kScrollPositionPrefix = QStringLiteral("scroll_position_");
const QString WordViewerScreenState::kPageTurnModePrefix = QStringLiteral("book_page_turn_mode_");

// What a progress save notes at its call, so that a later call never
// overtakes an earlier one and the write needs no view.
struct WordViewerScreenState::ProgressSnapshot {
  // Start and length of the reading session go together; without a start no session is recorded.
  std::optional<QDateTime> reminderStart;
  qint64 reminderSeconds = 0;
  // The user at the moment of the call; the write compares this with whoever is signed in when it
  // runs.
  std::optional<UserModel> user;
  bool bookMode = false;
  // Stays empty in book mode while no pages are laid out, and then no page position is written.
  std::optional<qint64> page;
  std::optional<qint64> firstSegment;
  double offset = 0;
  double progress = 0;
  // Empty when no owner is known, which leaves out the continue-reading record.
  QString owner;
};

namespace {

QString failureText(std::exception_ptr error) {
  return BookDocumentLoader::failureText(std::move(error));
}

// isSpace covers ordinary blanks but not zero-width and direction marks such as U+200B to U+200F,
// which the range here adds.
bool isIgnoredForLength(QChar c) {
  const char16_t u = c.unicode();
  return c.isSpace() || (u >= 0x2000 && u <= 0x200F) || u == 0x3000 || u == 0x208B;
}

// The parameters are taken by value because they must live in the coroutine's own frame: the
// caller may be gone before the update is done.
QCoro::Task<void> storeRepositoryProgress(QString bookId, double progress) {
  BookLocalUpdate update;
  update.readingProgress = progress;
  co_await BookRepository::instance().updateBookLocalState(bookId, update);
}

}  // namespace

std::shared_ptr<WordViewerScreenState> WordViewerScreenState::create(std::shared_ptr<BookModel> book) {
  // No parent: shared ownership alone ends it.
  return std::shared_ptr<WordViewerScreenState>(new WordViewerScreenState(std::move(book)));
}

// shared_from_this works only after create has wrapped the object, so no coroutine of this class
// may be started here. The editor receives a reference to an object still being built and just
// stores it.
WordViewerScreenState::WordViewerScreenState(std::shared_ptr<BookModel> bookModel)
    : ScreenState(nullptr),
      book_(std::move(bookModel)),
      openedAt_(Clock::current().nowUtc()),
      editor_(*this),
      bookService_(std::make_shared<BookService>()) {
  // A missing book becomes a default one, since the methods below dereference book_ without a
  // check.
  if (!book_) book_ = std::make_shared<BookModel>();
}

WordViewerScreenState::~WordViewerScreenState() {
  // The book's segments and views go with the reader: their pages go back
  // to the system, not only to the allocator.
  HeapRelease::releaseSoon();
}

// True from initState until disposal. Code that resumes after an await asks this before it touches
// what the view shows.
bool WordViewerScreenState::mounted() const {
  return bound_ && !isDisposed();
}

void WordViewerScreenState::announce(void (WordViewerScreenState::*signal)()) {
  if (mounted()) (this->*signal)();
}

SettingsController* WordViewerScreenState::settingsController() const {
  return settingsController_;
}

bool WordViewerScreenState::toteOn() const {
  return settingsController_ && settingsController_->useToteScript();
}

void WordViewerScreenState::notify(const QString& text, bool error, qint64 durationMs) {
  // Kept even when nothing can be shown any more. The duration applies to the info notice alone;
  // postError is given just the text.
  lastShownMessage_ = text;
  if (!mounted()) return;
  if (error)
    postError(text);
  else
    postInfo(text, durationMs);
}

void WordViewerScreenState::postSubmitStillRunning() {
  lastShownMessage_ = QStringLiteral("Өзгерістер жіберіліп жатыр, күте тұрыңыз");
  post({ScreenNotice::Kind::Warning, lastShownMessage_, kSubmitWaitMessageMs, {}, {}, {}});
}

std::optional<ReaderScrollMetrics> WordViewerScreenState::scrollMetrics() const {
  // No hook and a hook without metrics look the same to the caller; captureScrollPosition then
  // keeps the last known offset.
  if (!hooks_.scrollMetrics) return std::nullopt;
  return hooks_.scrollMetrics();
}

QImage WordViewerScreenState::capturePage() const {
  return hooks_.capturePage ? hooks_.capturePage() : QImage();
}

// ---- what the reader shows ------------------------------------------------

void WordViewerScreenState::toggleControls() {
  showControls_ = !showControls_;
  announce(&WordViewerScreenState::chromeChanged);
}

void WordViewerScreenState::setShowBookmarksPanel(bool shown) {
  showBookmarksPanel_ = shown;
}

void WordViewerScreenState::setShowContentsPanel(bool shown) {
  showContentsPanel_ = shown;
}

void WordViewerScreenState::setShowSearchPanel(bool shown) {
  showSearchPanel_ = shown;
}

void WordViewerScreenState::setBookPageTurnMode(bool on) {
  isBookPageTurnMode_ = on;
}

void WordViewerScreenState::setNarrationPlaying(bool playing) {
  isNarrationPlaying_ = playing;
}

void WordViewerScreenState::setHighlightedSegmentIndex(std::optional<qint64> index) {
  highlightedSegmentIndex_ = index;
}

void WordViewerScreenState::setActiveSearchResultIndex(std::optional<int> index) {
  activeSearchResultIndex_ = index;
}

bool WordViewerScreenState::canEdit() const {
  // Without a known user nobody may edit. onRevoked empties currentUser_, so the editor's own
  // checks begin to refuse as well.
  return currentUser_ && (currentUser_->isAdmin() || currentUser_->isEditor());
}

bool WordViewerScreenState::isAdmin() const {
  return currentUser_ && currentUser_->isAdmin();
}

// ---- start and end ------------------------------------------------------

void WordViewerScreenState::initState(SettingsController* settings) {
  // Set first, because mounted() is false without it, and the work started below would drop its
  // results.
  bound_ = true;
  settingsController_ = settings;
  // Must exist before the coroutine below starts, which copies this pointer in its first steps.
  userService_ = std::make_shared<UserService>();
  // Reported, not awaited: the feed learns what is read.
  RecommendationService::instance().trackBookOpen(*book_, QStringLiteral("word_viewer"));
  run(loadReadingHistoryOwner(), QStringLiteral("reader: reading history owner"));

  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  revocation_ = QObject::connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, this,
                                 [this] { onRevoked(); });
  lifecycle_ = QObject::connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                [weak](AppLifecycleState state) {
                                  // The save on leaving the foreground calls shared_from_this,
                                  // which needs a living owner. Locking here provides one for the
                                  // whole call.
                                  if (const auto self = weak.lock()) self->didChangeAppLifecycleState(state);
                                });
}

void WordViewerScreenState::onRevoked() {
  if (!mounted()) return;
  // User and owner go together. Later snapshots then carry no owner, and a write already queued
  // fails its same-user check, so neither adds a session or a continue-reading entry for the user
  // who is gone.
  currentUser_.reset();
  readingHistoryOwner_.reset();
  showSearchPanel_ = false;
  announce(&WordViewerScreenState::userChanged);
}

void WordViewerScreenState::afterFirstFrame() {
  if (!mounted()) return;
  if (settingsController_)
    spawn(settingsController_->refreshFromRemotePreferences(), QStringLiteral("reader: reading preferences"));
  // The book and the user load side by side: the document may appear before the user is known, and
  // userChanged then follows on its own.
  run(loadBookContent(), QStringLiteral("reader: book load"));
  run(loadCurrentUser(), QStringLiteral("reader: current user"));
}

void WordViewerScreenState::onDispose() {
  reminderTimer_.cancel();
  scrollRestoreTimer_.cancel();
  scrollSaveTimer_.cancel();
  if (reminderRunningSinceMs_) {
    // The running stretch is added to the bank before the final save reads the total: 40 s banked
    // and 25 s running make 65 s.
    reminderBankedMs_ += Clock::current().nowMs() - *reminderRunningSinceMs_;
    reminderRunningSinceMs_.reset();
  }
  QObject::disconnect(revocation_);
  QObject::disconnect(lifecycle_);
  // The write outlives the screen; it reads only the state and services.
  spawn(saveReadingProgress(true), QStringLiteral("reader: final save"));
  if (imageDownloader_) imageDownloader_->dispose();
  if (userService_) userService_->dispose();
  bookService_->dispose();
  // Cleared last, because the final save reads the scroll position through a hook. A QCoro task
  // starts at once, so its snapshot is taken before the spawn above returns.
  hooks_ = {};
}

void WordViewerScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (isDisposed()) return;
  if (state == AppLifecycleState::Resumed) {
    // Coming back starts a fresh session: the time read before leaving is not added to the time
    // after.
    startReminderSession(true);
    return;
  }
  // Several background states may follow one another. The second finds no running stretch, so no
  // time is banked twice.
  if (reminderRunningSinceMs_) {
    reminderBankedMs_ += Clock::current().nowMs() - *reminderRunningSinceMs_;
    reminderRunningSinceMs_.reset();
  }
  reminderTimer_.cancel();
  spawn(saveReadingProgress(true), QStringLiteral("reader: save on leaving the foreground"));
  // The forced save took the position: a throttled one still waiting has
  // nothing left to store.
  scrollSaveTimer_.cancel();
}

QCoro::Task<void> WordViewerScreenState::loadCurrentUser() {
  const auto self = shared_from_this();
  std::optional<UserModel> user;
  try {
    const std::shared_ptr<UserService> users = userService_;
    user = co_await users->getCurrentUser();
    if (!user) user = co_await users->loadLocalUserData();
  } catch (...) {
    // Marked as loaded on failure too; a user already found by loadReadingHistoryOwner is left in
    // place.
    currentUserLoaded_ = true;
    co_return;
  }
  currentUserLoaded_ = true;
  if (!mounted()) co_return;
  // This answer outranks the quick local lookup: it replaces that user, even with none.
  currentUser_ = user;
  readingHistoryOwner_ = user ? user->id : std::nullopt;
  announce(&WordViewerScreenState::userChanged);
}

QCoro::Task<void> WordViewerScreenState::loadReadingHistoryOwner() {
  const auto self = shared_from_this();
  const std::shared_ptr<UserService> users = userService_;
  const std::optional<UserModel> user = co_await users->loadLocalUserData();
  historyOwnerLoaded_ = true;
  // If loadCurrentUser has already delivered a user, the older local copy must not overwrite it.
  if (!mounted() || currentUser_) co_return;
  readingHistoryOwner_ = user ? user->id : std::nullopt;
  if (user) currentUser_ = user;
  announce(&WordViewerScreenState::userChanged);
}

// ---- loading -------------------------------------------------------------

void WordViewerScreenState::beginLoad() {
  loadFailure_.reset();
  // This flag and contentLoaded_ hold saveReadingProgress back, so a reader still loading cannot
  // store its empty position over the real one.
  readingPositionLoaded_ = false;
  pagination_.beginPositionLoad();
  contentLoaded_ = false;
  // Does the same for scroll mode, where the view must first be moved back to the saved offset.
  scrollRestorePending_ = true;
  isLoading_ = true;
  announce(&WordViewerScreenState::loadingChanged);
}

void WordViewerScreenState::retryLoad() {
  // Acts after a reported failure only. loadBookContent sets isLoading_ before its first wait, so
  // a second quick request is turned away here.
  if (isLoading_ || !mounted() || !loadFailure_) return;
  run(loadBookContent(), QStringLiteral("reader: book load again"));
}

QCoro::Task<void> WordViewerScreenState::loadBookContent() {
  const auto self = shared_from_this();
  beginLoad();
  const QString id = book_->id;
  try {
    // Before the id reaches a key, a path or an address.
    requireValidIdentifier(id);
    // Read before the document, so that applyDocument can hold the saved first segment against the
    // number of segments.
    co_await loadReadingProgress();
  } catch (...) {
    if (!mounted()) co_return;
    loadFailure_ = kLoadFailedPrefix + failureInCyrillic(failureText(std::current_exception()));
    notify(*loadFailure_, true, kLoadFailedMessageMs);
    isLoading_ = false;
    announce(&WordViewerScreenState::loadingChanged);
    co_return;
  }
  if (!mounted()) co_return;
  BookDocumentLoader loader(bookService_);
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  // Named, not a temporary of the co_await: the compiler destroys such
  // temporaries once too often.
  std::function<bool()> wanted = [weak] {
    const auto state = weak.lock();
    return state && state->mounted();
  };
  auto loading = loader.load(id, std::move(wanted));
  BookDocumentLoad load = co_await loading;
  if (!mounted()) co_return;
  // Measuring and picking out pictures walks through the whole book, so it is done off this
  // thread. When the extras are missing, applyDocument and preloadImages do the same work
  // themselves.
  std::optional<DocumentExtras> extras;
  if (load.status == BookDocumentLoad::Status::Loaded && load.document) {
    // The worker reads a shared copy of the list; this thread leaves the
    // document alone until it is done.
    auto working = runOnWorker<DocumentExtras>(
        nullptr, [segments = load.document->segments] { return documentExtrasOf(segments); });
    extras = co_await working;
    if (!mounted()) co_return;
  }
  applyLoad(std::move(load), std::move(extras));
}

// Runs on a worker thread, so it must use nothing but the list it is given.
WordViewerScreenState::DocumentExtras WordViewerScreenState::documentExtrasOf(const QList<Segment>& segments) {
  return DocumentExtras{BookPagination::measureAll(segments), preloadableImages(segments)};
}

void WordViewerScreenState::applyLoad(BookDocumentLoad load, std::optional<DocumentExtras> extras) {
  // Taken before the status is looked at, so what a failed load did find is kept as well.
  if (load.folder) bookDirectoryPath_ = load.folder;
  if (load.images) imageDownloader_ = load.images;
  if (load.markedDownloaded) book_->isDownloaded = true;
  reloadAttempted_ = reloadAttempted_ || load.reloaded;
  switch (load.status) {
    case BookDocumentLoad::Status::Abandoned: return;
    case BookDocumentLoad::Status::NoStorage:
      isLoading_ = false;
      announce(&WordViewerScreenState::loadingChanged);
      return;
    case BookDocumentLoad::Status::Failed:
      loadFailure_ = kLoadFailedPrefix + failureInCyrillic(load.error);
      notify(*loadFailure_, true, kLoadFailedMessageMs);
      isLoading_ = false;
      announce(&WordViewerScreenState::loadingChanged);
      return;
    case BookDocumentLoad::Status::Unreadable: showUnreadable(load.error); return;
    case BookDocumentLoad::Status::Loaded: break;
  }
  ReaderDocument& document = *load.document;
  documentIsArray_ = document.isArray;
  std::optional<std::vector<BookPagination::Measure>> measures;
  std::optional<QList<Segment>> images;
  if (extras) {
    measures = std::move(extras->measures);
    images = std::move(extras->images);
  }
  applyDocument(std::move(document.rawSegments), std::move(document.segments), std::move(document.root),
                std::move(load.indexMap), std::move(measures));
  preloadImages(std::move(images));
  // Book mode restores its page through the pagination instead. Without a hook nobody would scroll
  // back and clear the pending flag, and saves in scroll mode would stay blocked, so it is cleared
  // here.
  if (contentLoaded_ && !isBookPageTurnMode_) {
    if (hooks_.restoreScrollPosition)
      hooks_.restoreScrollPosition();
    else
      scrollRestorePending_ = false;
  }
}

// Shows the failure as a document of one paragraph. contentLoaded_ stays false from beginLoad, so
// no progress is saved and no reading time runs for it.
void WordViewerScreenState::showUnreadable(const QString& reason) {
  Segment error;
  error.type = QStringLiteral("paragraph");
  error.index = 0;
  error.text = kUnreadableBook + QStringLiteral("\n\n") + reason;
  segments_ = {error};
  rawSegmentMaps_.clear();
  segmentIndexMap_.clear();
  isLoading_ = false;
  announce(&WordViewerScreenState::documentChanged);
  announce(&WordViewerScreenState::loadingChanged);
}

QString WordViewerScreenState::documentWriteKey(const QString& bookId) {
  return BookDocumentLoader::documentWriteKey(bookId);
}

void WordViewerScreenState::applyDocument(std::vector<Json> rawSegments, QList<Segment> loaded, Json root,
                                          std::optional<QHash<int, int>> indexMap,
                                          std::optional<std::vector<BookPagination::Measure>> measures) {
  // The previous document goes away after the swap, outside these moves.
  std::swap(rawSegmentMaps_, rawSegments);
  segments_.swap(loaded);
  documentRoot_ = std::move(root);
  // The fallback builds the map from segments_, which is why this follows the swap.
  if (indexMap)
    segmentIndexMap_ = std::move(*indexMap);
  else
    buildSegmentIndexMap();
  // The pagination needs one measure for each segment. A list of another length, say 299 for 300
  // segments, is dropped and the segments are measured here.
  if (measures && qsizetype(measures->size()) == segments_.size())
    pagination_.setMeasures(std::move(*measures));
  else
    pagination_.setSegments(segments_);
  // A saved first segment past the end of this document is ignored.
  if (const std::optional<qint64> first = pagination_.pendingBookPageSegment();
      pagination_.readingPositionLoaded() && !pagination_.bookPageRestored() && first && *first >= segments_.size())
    pagination_.positionLoaded(pagination_.pendingBookPageIndex(), std::nullopt);
  // Must come before startReminderSession, which does nothing while there is no content.
  contentLoaded_ = true;
  startReminderSession();
  isLoading_ = false;
  showContentsPanel_ = false;
  // Sent once the document, the map and the pagination agree, so a handler never meets the new
  // segments with the old measures.
  announce(&WordViewerScreenState::documentChanged);
  announce(&WordViewerScreenState::loadingChanged);
}

QCoro::Task<void> WordViewerScreenState::loadReadingProgress() {
  const auto self = shared_from_this();
  const QString id = book_->id;
  // A reader closed a moment ago may still be writing this book's position. Waiting for that write
  // keeps the reads below from returning the older one.
  const Completion<void> pending = ReaderPositionWriteQueue::waitFor(ReaderPositionWriteQueue::bookKey(id));
  co_await pending;
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  const std::optional<double> storedOffset = prefs.getDouble(kScrollPositionPrefix + id);
  const std::optional<bool> storedMode = prefs.getBool(kPageTurnModePrefix + id);
  BookReadingPositionService positions;
  const std::optional<BookPagePosition> page = co_await positions.loadPagePosition(id);
  const std::shared_ptr<BookService> books = bookService_;
  const double progress = co_await books->getReadingProgress(id);
  // The answers are gathered in locals up to here, so a screen closed meanwhile leaves the state
  // as it was.
  if (!mounted()) co_return;

  const double offset = storedOffset.value_or(0.0);
  // A negative, infinite or NaN offset counts as the top of the book.
  savedScrollOffset_ = std::isfinite(offset) && offset > 0 ? offset : 0.0;
  // Until the next scroll capture there is no measured progress, and a save falls back to the
  // book's own value.
  scrollProgress_.reset();
  // A stored mode wins. Without one, a saved page with no scroll offset means book mode: page 12
  // and offset 0 open in pages, page 12 and offset 840 in scroll mode.
  isBookPageTurnMode_ = storedMode ? *storedMode : (page.has_value() && offset == 0.0);
  readingPositionLoaded_ = true;
  pagination_.positionLoaded(page ? std::optional<qint64>(page->pageIndex) : std::nullopt,
                             page ? page->segmentIndex : std::nullopt);
  announce(&WordViewerScreenState::positionChanged);
  if (std::isfinite(progress) && progress > 0) {
    const double clamped = std::clamp(progress, 0.0, 1.0);
    book_->readingProgress = clamped;
    // A stored 0.374 becomes 37, so the next save that still comes to 37 percent is not sent to
    // the book service again.
    lastSavedProgressPercent_ = int(std::lround(clamped * 100));
  }
}

void WordViewerScreenState::buildSegmentIndexMap() {
  segmentIndexMap_ = segmentIndexMapOf(segments_);
}

QHash<int, int> WordViewerScreenState::segmentIndexMapOf(const QList<Segment>& segments) {
  return BookDocumentLoader::indexMapOf(segments);
}

// Counts what a reader sees: "<b>Ab c</b>" loses its tags, then its space, and gives 3. The count
// is in UTF-16 units, so a character outside the basic plane adds two.
int WordViewerScreenState::sanitizeTextLength(const QString& text) {
  static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
  QString plain = text;
  plain.remove(markup);
  int count = 0;
  for (const QChar c : std::as_const(plain))
    if (!isIgnoredForLength(c)) ++count;
  return count;
}

int WordViewerScreenState::segmentTextLength(const Segment& segment) {
  // An edit stands for the whole segment, so the sentences, html and parts beneath it are not
  // counted as well.
  if (segment.editedText && !segment.editedText->isEmpty()) return sanitizeTextLength(*segment.editedText);
  if (segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) {
    int total = 0;
    // Each sentence counts once, by its html when present and by its text otherwise.
    for (const Sentence& sentence : *segment.sentences)
      total += sanitizeTextLength(sentence.html.value_or(sentence.text));
    return total;
  }
  int total = 0;
  if (segment.html)
    total = sanitizeTextLength(*segment.html);
  else if (segment.text)
    total = sanitizeTextLength(*segment.text);
  // Parts are added to the html or text above, not used in their place.
  if (segment.parts && segment.parts->is_array())
    for (const Json& part : *segment.parts) {
      if (!part.is_object()) continue;
      const auto it = part.find("text");
      if (it != part.end() && it->is_string())
        total += sanitizeTextLength(QString::fromStdString(it->get<std::string>()));
    }
  return total;
}

namespace {

// The address goes before the path; with neither, the result is empty, which the callers skip.
QString imageReference(const Segment& segment) {
  if (segment.url && !segment.url->isEmpty()) return *segment.url;
  return segment.imagePath().value_or(QString());
}

QCoro::Task<void> preloadInBatches(std::shared_ptr<WordViewerScreenState> self, QList<Segment> first,
                                   QList<Segment> rest) {
  // The first pictures are finished before the rest begin, and the address probe is made for this
  // batch alone. Both lists are held by value, as the coroutine outlives the call that started it.
  co_await self->downloadImageBatch(first, true);
  if (!rest.isEmpty() && !self->isDisposed()) co_await self->downloadImageBatch(rest, false);
}

}  // namespace

QList<Segment> WordViewerScreenState::preloadableImages(const QList<Segment>& segments) {
  QList<Segment> images;
  // A path that is present but empty passes here; downloadImageBatch drops it by its empty
  // reference.
  for (const Segment& segment : segments)
    if (segment.isImage() && ((segment.url && !segment.url->isEmpty()) || segment.imagePath())) images.append(segment);
  return images;
}

void WordViewerScreenState::preloadImages(std::optional<QList<Segment>> given) {
  const QList<Segment> images = given ? std::move(*given) : preloadableImages(segments_);
  if (images.isEmpty()) return;
  // When the pictures fit in the first batch, mid(split) is empty and the second round is left
  // out.
  const qsizetype split = std::min<qsizetype>(images.size(), kFirstImageBatch);
  spawn(preloadInBatches(shared_from_this(), images.mid(0, split), images.mid(split)),
        QStringLiteral("reader: image preload"));
}

QCoro::Task<void> WordViewerScreenState::downloadImageBatch(QList<Segment> images, bool validateFirstUrl) {
  const auto self = shared_from_this();
  // A copy, so the batch keeps one downloader even if a later load replaces the member while it
  // waits.
  const std::shared_ptr<ImageDownloader> downloader = imageDownloader_;
  if (images.isEmpty() || !downloader) co_return;
  if (validateFirstUrl) {
    const QString probe = imageReference(images.first());
    if (!probe.isEmpty()) spawn(downloader->testImageUrl(probe), QStringLiteral("reader: image probe"));
  }
  for (const Segment& image : std::as_const(images)) {
    // Asked on each turn, because the screen may have closed during the download or the pause
    // before it.
    if (isDisposed()) co_return;
    const QString reference = imageReference(image);
    if (reference.isEmpty()) continue;
    try {
      const bool stored = co_await downloader->isImageDownloaded(reference);
      if (!stored) co_await downloader->downloadImage(reference);
    } catch (...) {
      // One failed picture is logged and the loop goes on with the next.
      qDebug() << "reader: a picture was not downloaded:" << failureText(std::current_exception());
    }
    co_await sleep(kImagePauseMs);
  }
}

// ---- going to a segment ------------------------------------------------------

double WordViewerScreenState::estimatedSegmentHeight(const Segment& segment, double fontSize, double lineHeight) {
  const QString base = segment.baseType();
  if (base == u"image") return 220;
  if (base == u"heading") return 50;
  qint64 length = -1;
  if (segment.text) {
    length = segment.text->size();
  } else if (segment.parts && segment.parts->is_array() && !segment.parts->empty()) {
    length = 0;
    for (const Json& part : *segment.parts) {
      if (!part.is_object()) continue;
      const auto it = part.find("text");
      if (it != part.end() && it->is_string()) length += QString::fromStdString(it->get<std::string>()).size();
    }
  }
  // The -1 means no text was found at all, which takes no room. Empty text has length 0 and still
  // gets the 16 of spacing.
  if (length < 0) return 0;
  // Forty characters are taken as one line: 100 characters make ceil(2.5) = 3 lines, and at font
  // size 20 and line height 1.5 the result is 3 * 30 + 16 = 106.
  const double lines = std::ceil(double(length) / 40.0);
  return lines * fontSize * lineHeight + 16;
}

double WordViewerScreenState::estimatedSegmentHeight(const Segment& segment) const {
  const double fontSize = settingsController_ ? settingsController_->fontSize() : SettingsController::kDefaultFontSize;
  const double lineHeight =
      settingsController_ ? settingsController_->lineHeight() : SettingsController::kDefaultLineHeight;
  return estimatedSegmentHeight(segment, fontSize, lineHeight);
}

double WordViewerScreenState::estimateScrollOffsetForPosition(qint64 position) const {
  // Sums the segments before the position: 3 adds those at 0, 1 and 2. A negative position gives
  // 0, and one past the end gives the height of the whole book.
  const qint64 end = std::clamp<qint64>(position, 0, segments_.size());
  double offset = 0;
  for (qint64 i = 0; i < end; ++i) offset += estimatedSegmentHeight(segments_[i]);
  return offset;
}

// ---- progress ------------------------------------------------------------

void WordViewerScreenState::captureScrollPosition() {
  const std::optional<ReaderScrollMetrics> metrics = scrollMetrics();
  if (!metrics) return;
  // A negative extent is raised to zero because std::clamp needs its lower bound not to exceed the
  // upper.
  const double max = std::max(0.0, metrics->maxExtent);
  const double offset = std::clamp(metrics->pixels, 0.0, max);
  savedScrollOffset_ = offset;
  // Offset 500 of 2000 gives 0.25. A book that fits on the screen has no extent and counts as 0,
  // which also avoids a division by zero.
  scrollProgress_ = max > 0 ? std::clamp(offset / max, 0.0, 1.0) : 0.0;
}

QCoro::Task<void> WordViewerScreenState::saveReadingProgress(bool force) {
  const auto self = shared_from_this();
  const QString id = book_->id;
  const QString key = ReaderPositionWriteQueue::bookKey(id);
  // Saving needs a loaded position and document, no export under way, and a view already back at
  // the saved place. Before that, the current place would be stored over the reader's real one.
  const bool ready = readingPositionLoaded_ && contentLoaded_ && !isLoading_ && !editor_.exportRunning() &&
                     (isBookPageTurnMode_ ? pagination_.bookPageRestored() : !scrollRestorePending_);
  if (!ready) {
    // Nothing new is written, but the caller still waits for earlier writes of this book.
    const Completion<void> pending = ReaderPositionWriteQueue::waitFor(key);
    co_await pending;
    co_return;
  }

  // Called before the snapshot so that, in the foreground, the session has a start time to copy.
  startReminderSession();
  ProgressSnapshot snapshot;
  snapshot.reminderStart = reminderStartedAt_;
  snapshot.reminderSeconds = reminderSeconds();
  snapshot.user = currentUser_;
  snapshot.bookMode = isBookPageTurnMode_;
  std::optional<double> progress;
  if (isBookPageTurnMode_) {
    // With no pages laid out yet, page and progress stay empty, and the book's known progress is
    // used below.
    if (pagination_.pageCount() > 0) {
      snapshot.page = pagination_.clampedPageIndex();
      snapshot.firstSegment = pagination_.firstSegmentOfCurrentPage();
      progress = pagination_.currentPageFraction();
    }
  } else {
    captureScrollPosition();
    progress = scrollProgress_;
  }
  snapshot.offset = savedScrollOffset_;
  const double value = progress.value_or(book_->readingProgress);
  // std::clamp would let NaN through, hence the test for a finite value.
  snapshot.progress = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  if (currentUser_ && currentUser_->id)
    snapshot.owner = *currentUser_->id;
  else
    snapshot.owner = readingHistoryOwner_.value_or(QString());

  // There is no wait between the ready check and this call, so the snapshot shows a single moment
  // and saves are queued in the order they were asked for. The lambda holds self, which lets the
  // write finish after the screen has closed.
  const Completion<void> written =
      ReaderPositionWriteQueue::write(key, [self, snapshot, force] { return runProgressWrite(self, snapshot, force); });
  co_await written;
}

// Stores the position and mode on the device first, then tells the services. A failed local store
// throws and skips the steps after it.
QCoro::Task<void> WordViewerScreenState::runProgressWrite(std::shared_ptr<WordViewerScreenState> self,
                                                          ProgressSnapshot snapshot, bool force) {
  const QString id = self->book_->id;
  PrefsStore prefs = co_await PrefsStore::getInstance();
  if (snapshot.bookMode && snapshot.page) {
    BookReadingPositionService positions;
    co_await positions.savePagePosition(id, *snapshot.page, snapshot.firstSegment);
  } else if (!snapshot.bookMode) {
    const bool stored = co_await prefs.setDouble(kScrollPositionPrefix + id, snapshot.offset);
    if (!stored) throw AppError(QStringLiteral("The scroll position was not stored"));
  }
  const bool modeStored = co_await prefs.setBool(kPageTurnModePrefix + id, snapshot.bookMode);
  if (!modeStored) throw AppError(QStringLiteral("The reading mode was not stored"));
  self->book_->readingProgress = snapshot.progress;

  // Counted from the opening of the book, not from the last save, so later calls pass a growing
  // total with the same start.
  const qint64 seconds = self->openedAt_.secsTo(Clock::current().nowUtc());
  if (seconds >= kMinGoalSeconds)
    ReadingSessionSink::instance().recordSessionProgress(id, QStringLiteral("book"), seconds, self->openedAt_);

  // Whole percents damp small moves: 0.371 and 0.374 both give 37. An unforced save at an
  // unchanged percent makes no continue-reading record, a forced one does.
  const int percent = int(std::lround(snapshot.progress * 100));
  if (!snapshot.owner.isEmpty() && (force || percent != self->lastSavedProgressPercent_)) {
    // A copy, because the shared book may change while the call is awaited.
    const BookModel model = *self->book_;
    co_await BookContinueReadingService::instance().record(model, snapshot.owner, snapshot.progress);
  }

  // The write may run after the user has changed; reading time is recorded only if the one who
  // read is still signed in.
  const bool sameUser = snapshot.user && self->currentUser_ && self->currentUser_->id == snapshot.user->id;
  if (snapshot.user && snapshot.reminderStart && snapshot.reminderSeconds >= kReminderPeriodSeconds && sameUser) {
    const std::shared_ptr<ReadingSessionSink> sink = ReadingSessionSink::shared();
    const BookModel model = *self->book_;
    co_await sink->recordSession(snapshot.reminderSeconds, model, *snapshot.reminderStart, *snapshot.user);
  }

  if (percent != self->lastSavedProgressPercent_) {
    self->lastSavedProgressPercent_ = percent;
    const std::shared_ptr<BookService> books = self->bookService_;
    co_await books->updateReadingProgress(id, snapshot.progress);
    const double progress = snapshot.progress;
    // Queued under a key of its own and not awaited here. The job captures two plain values, so it
    // needs neither the state nor the view.
    ReaderPositionWriteQueue::write(ReaderPositionWriteQueue::bookProgressKey(id),
                                    [id, progress] { return storeRepositoryProgress(id, progress); });
  }
}

qint64 WordViewerScreenState::reminderSeconds() const {
  qint64 ms = reminderBankedMs_;
  if (reminderRunningSinceMs_) ms += Clock::current().nowMs() - *reminderRunningSinceMs_;
  // Whole seconds, cut off rather than rounded: 59999 ms are 59.
  return ms / 1000;
}

// Starts the reading clock or lets it run on. Each save calls this too, so a plain call must leave
// a running session as it is; only `fresh` or a missing start time sets the count back to zero.
void WordViewerScreenState::startReminderSession(bool fresh) {
  if (isDisposed() || !contentLoaded_) return;
  if (LifecycleSource::instance().state() != AppLifecycleState::Resumed) return;
  const qint64 now = Clock::current().nowMs();
  if (fresh || !reminderStartedAt_) {
    reminderBankedMs_ = 0;
    reminderRunningSinceMs_.reset();
    reminderTimer_.cancel();
    reminderThresholdReached_ = false;
    reminderStartedAt_ = Clock::current().nowUtc();
  }
  if (!reminderRunningSinceMs_) reminderRunningSinceMs_ = now;
  if (reminderThresholdReached_ || reminderTimer_.isActive()) return;
  // The time already read is taken off the period. The lower bound of 1 keeps the delay positive
  // when the period is already full.
  const qint64 delay = std::clamp<qint64>(kReminderPeriodSeconds - reminderSeconds(), 1, kReminderPeriodSeconds);
  // The timer holds a weak pointer, so a waiting reminder does not keep a closed reader alive.
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  reminderTimer_.start(delay * 1000, [weak] {
    const auto self = weak.lock();
    if (!self) return;
    // Set before the save, which calls startReminderSession again; without the flag that call
    // would start a new timer.
    self->reminderThresholdReached_ = true;
    if (!self->mounted()) return;
    // Without the hook the reader does not count as frontmost, and no save is made.
    const bool current = self->hooks_.isFrontmost && self->hooks_.isFrontmost();
    if (current) spawn(self->saveReadingProgress(true), QStringLiteral("reader: reminder save"));
  });
}

}  // namespace maralen
