/*
 * Loads a downloaded book for the reader, holds its segments and saves how far the user has read.
 * Control starts in initState, then afterFirstFrame spawns loadBookContent, which reads the stored
 * position, makes sure the document file exists, decodes it on a worker and hands the result to
 * applyDocument. Saves take a snapshot on the calling side and run through
 * ReaderPositionWriteQueue under a key per book, so loads and saves of the same book wait for each
 * other. The flags readingPositionLoaded, contentLoaded, isLoading and scrollRestorePending decide
 * whether a save may store anything. Coroutines hold a shared pointer to the state and check
 * mounted() after suspending, because dispose can run in between.
 */
#include "screens/reader/word_viewer_state.h"

#include "controllers/settings_controller.h"
#include "documents/reader_document.h"
#include "platform/app_paths.h"
#include "services/account_security_client.h"
#include "services/book_continue_reading_service.h"
#include "services/book_reading_position_service.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/image_downloader.h"
#include "services/reader_position_write_queue.h"
#include "services/reading_session_sink.h"
#include "services/recommendation_service.h"
#include "services/user_service.h"
#include "storage/file_system_error.h"
#include "storage/prefs_store.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/gradient_widgets.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace maralen {

const QString WordViewerScreenState::kLoadFailedPrefix = QStringLiteral("Кітапты оқуда қателік: ");
const QString WordViewerScreenState::kMissingContent = QStringLiteral("Кітап мазмұны табылмады");
const QString WordViewerScreenState::kUnreadableBook = QStringLiteral("Кітапты ашу мүмкін болмады.");
const QString WordViewerScreenState::kSaveFailedPrefix = QStringLiteral("Сегменттерді сақтау кезінде қателік: ");
const QString WordViewerScreenState::kCopiedMessage = QStringLiteral("Мәтін көшірілді");
// Both prefixes are joined with the book id to form preference keys. Changing one makes positions
// or modes already stored under the old key unreachable.
const QString WordViewerScreenState::kScrollPositionPrefix = QStringLiteral("scroll_position_");
const QString WordViewerScreenState::kPageTurnModePrefix = QStringLiteral("book_page_turn_mode_");

// What a progress save notes at its call, so that a later call never
// overtakes an earlier one and the write needs no view.
struct WordViewerScreenState::ProgressSnapshot {
  std::optional<QDateTime> reminderStart;
  qint64 reminderSeconds = 0;
  std::optional<UserModel> user;
  bool bookMode = false;
  // Stays empty in book mode while there are no pages; the write then stores the mode but no
  // position.
  std::optional<qint64> page;
  std::optional<qint64> firstSegment;
  // Written in scrolling mode only; in book mode the page fields carry the position.
  double offset = 0;
  double progress = 0;
  // An empty owner means that no continue-reading entry is recorded.
  QString owner;
};

namespace {

// The user-facing text of a failure, without the "Exception: " prefix.
QString failureText(std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const AppError& failure) {
    text = failure.message();
  } catch (const std::exception& failure) {
    text = QString::fromUtf8(failure.what());
  } catch (...) {
    text = QStringLiteral("unknown failure");
  }
  // Removed once and only at the very start, so the same words further inside a message stay.
  static const QString prefix = QStringLiteral("Exception: ");
  if (text.startsWith(prefix)) text.remove(0, prefix.size());
  return text;
}

// Whitespace and the code points U+2000 to U+200F, which hold typographic spaces, zero-width
// characters and direction marks, add nothing to a text length.
bool isIgnoredForLength(QChar c) {
  const char16_t u = c.unicode();
  return c.isSpace() || (u >= 0x2000 && u <= 0x200F) || u == 0x3000 || u == 0x208B;
}

// Takes its arguments by value because the coroutine runs from the write queue, after the caller's
// own variables may be gone.
QCoro::Task<void> storeRepositoryProgress(QString bookId, double progress) {
  BookLocalUpdate update;
  update.readingProgress = progress;
  co_await BookRepository::instance().updateBookLocalState(bookId, update);
}

// Result of the worker: the document together with its index map, so the calling thread doesn't
// have to walk the segments again.
struct DecodedBook {
  ReaderDocument document;
  QHash<int, int> indexMap;
};

// Runs on a worker thread and therefore touches no member of the screen state. It throws when the
// file can't be opened or read, or when decoding throws, and loadBookContent treats each of these
// as an unreadable document.
DecodedBook decodeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(file.errorString());
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got before an error, so the error state has to be checked to keep
  // a truncated file from being decoded.
  if (file.error() != QFileDevice::NoError) throw FileSystemError(file.errorString());
  DecodedBook decoded{ReaderDocument::decode(bytes), {}};
  decoded.indexMap = WordViewerScreenState::segmentIndexMapOf(decoded.document.segments);
  return decoded;
}

}  // namespace

// Instances must be owned by a shared_ptr from the start, since the methods call shared_from_this
// and weak_from_this.
std::shared_ptr<WordViewerScreenState> WordViewerScreenState::create(std::shared_ptr<BookModel> book) {
  return std::shared_ptr<WordViewerScreenState>(new WordViewerScreenState(std::move(book)));
}

WordViewerScreenState::WordViewerScreenState(std::shared_ptr<BookModel> bookModel)
    : book(std::move(bookModel)), openedAt(Clock::current().nowUtc()), bookService(std::make_shared<BookService>()) {
  // The rest of the class dereferences book without a check, so a null argument is replaced by an
  // empty model.
  if (!book) book = std::make_shared<BookModel>();
}

WordViewerScreenState::~WordViewerScreenState() = default;

// Tells whether the view may still be touched. The answer can change across any co_await, so
// coroutines ask again after suspending.
bool WordViewerScreenState::mounted() const {
  return !isDisposed && view_;
}

void WordViewerScreenState::rebuild() {
  if (mounted() && rebuild_) rebuild_();
}

bool WordViewerScreenState::toteOn() const {
  return settingsController && settingsController->useToteScript();
}

void WordViewerScreenState::showMessage(const QString& text, bool error, qint64 durationMs) {
  // Recorded before the mounted check, so the last text is kept even when no view can show it. The
  // duration applies to informational messages only.
  lastShownMessage = text;
  if (!mounted()) return;
  if (error)
    showErrorSnackBar(view_, text);
  else
    showInfoSnackBar(view_, text, std::nullopt, durationMs);
}

// ---- start and end ------------------------------------------------------

void WordViewerScreenState::initState(QWidget* view, SettingsController* settings, std::function<void()> rebuild) {
  // The view and the rebuild callback are set before anything is spawned, because the spawned
  // coroutines test the view and call rebuild.
  view_ = view;
  rebuild_ = std::move(rebuild);
  settingsController = settings;
  userService = std::make_shared<UserService>();
  // Reported, not awaited: the feed learns what is read.
  RecommendationService::instance().trackBookOpen(*book, QStringLiteral("word_viewer"));
  spawn(loadReadingHistoryOwner(), QStringLiteral("reader: reading history owner"));

  // The connections capture a weak pointer; a strong one would keep the state alive for as long as
  // the connection exists.
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  revocation_ =
      QObject::connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, view, [weak] {
        const auto self = weak.lock();
        if (!self || !self->mounted()) return;
        // With user and owner cleared, snapshots taken from now on have no one to record under.
        // The reading position itself is still saved.
        self->currentUser.reset();
        self->readingHistoryOwner.reset();
        self->showSearchPanel = false;
        self->rebuild();
      });
  lifecycle_ = QObject::connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, view,
                                [weak](AppLifecycleState state) {
                                  if (const auto self = weak.lock()) self->didChangeAppLifecycleState(state);
                                });
}

void WordViewerScreenState::afterFirstFrame() {
  if (!mounted()) return;
  if (settingsController) {
    const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
    settingsListener_ = QObject::connect(settingsController, &SettingsController::changed, view_, [weak] {
      if (const auto self = weak.lock()) self->rebuild();
    });
    spawn(settingsController->refreshFromRemotePreferences(), QStringLiteral("reader: reading preferences"));
  }
  // The two loads run independently and may end in either order, so neither may rely on the
  // other's result.
  spawn(loadBookContent(), QStringLiteral("reader: book load"));
  spawn(loadCurrentUser(), QStringLiteral("reader: current user"));
}

// Ends the screen once; later calls return at the flag. The order matters: the running time is
// banked first, then the final save takes its snapshot, and only after that are the services
// disposed. QCoro tasks start running at the call, so the snapshot is taken before the lines
// below.
void WordViewerScreenState::dispose() {
  if (isDisposed) return;
  isDisposed = true;
  reminderTimer.cancel();
  scrollRestoreTimer.cancel();
  scrollSaveTimer.cancel();
  // startReminderSession does nothing once isDisposed is set, so the final save can count only
  // banked time. With 40000 ms banked and 5000 ms running, the bank becomes 45000 ms and the save
  // sees 45 seconds.
  if (reminderRunningSinceMs_) {
    reminderBankedMs_ += Clock::current().nowMs() - *reminderRunningSinceMs_;
    reminderRunningSinceMs_.reset();
  }
  QObject::disconnect(revocation_);
  QObject::disconnect(lifecycle_);
  QObject::disconnect(settingsListener_);
  // The write outlives the screen; it reads only the state and services.
  spawn(saveReadingProgress(true), QStringLiteral("reader: final save"));
  if (imageDownloader) imageDownloader->dispose();
  if (userService) userService->dispose();
  bookService->dispose();
  rebuild_ = nullptr;
}

void WordViewerScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (isDisposed) return;
  if (state == AppLifecycleState::Resumed) {
    // Coming back begins a new session with a zero count, so time spent away is never added to it.
    startReminderSession(true);
    return;
  }
  // Clearing the start mark after banking means a second background state in a row adds nothing
  // twice.
  if (reminderRunningSinceMs_) {
    reminderBankedMs_ += Clock::current().nowMs() - *reminderRunningSinceMs_;
    reminderRunningSinceMs_.reset();
  }
  reminderTimer.cancel();
  spawn(saveReadingProgress(true), QStringLiteral("reader: save on leaving the foreground"));
  // The forced save took the position: a throttled one still waiting has
  // nothing left to store.
  scrollSaveTimer.cancel();
}

// Asks for the current user first and falls back to the locally stored one when there is none. An
// exception from either call ends the lookup and leaves the present user and owner as they were,
// but still marks the lookup as finished.
QCoro::Task<void> WordViewerScreenState::loadCurrentUser() {
  const auto self = shared_from_this();
  std::optional<UserModel> user;
  try {
    const std::shared_ptr<UserService> users = userService;
    user = co_await users->getCurrentUser();
    if (!user) user = co_await users->loadLocalUserData();
  } catch (...) {
    currentUserLoaded = true;
    co_return;
  }
  currentUserLoaded = true;
  if (!mounted()) co_return;
  // Assigned even when both lookups gave nothing, which clears a user that loadReadingHistoryOwner
  // may have set before.
  currentUser = user;
  readingHistoryOwner = user ? user->id : std::nullopt;
  rebuild();
}

// Supplies an owner from local data without waiting for loadCurrentUser.
QCoro::Task<void> WordViewerScreenState::loadReadingHistoryOwner() {
  const auto self = shared_from_this();
  const std::shared_ptr<UserService> users = userService;
  const std::optional<UserModel> user = co_await users->loadLocalUserData();
  historyOwnerLoaded = true;
  // If loadCurrentUser has already delivered a user, the local copy must not replace it.
  if (!mounted() || currentUser) co_return;
  readingHistoryOwner = user ? user->id : std::nullopt;
  if (user) currentUser = user;
  rebuild();
}

// ---- loading -------------------------------------------------------------

QCoro::Task<void> WordViewerScreenState::loadBookContent() {
  // The coroutine frame doesn't own the object, so this pointer keeps it alive across each
  // suspension.
  const auto self = shared_from_this();
  // Resetting these flags before the first suspension blocks saves during the load; otherwise a
  // save could overwrite the stored position with the start of an empty view.
  readingPositionLoaded = false;
  pagination.beginPositionLoad();
  contentLoaded = false;
  scrollRestorePending = true;
  isLoading = true;
  rebuild();

  const QString id = book->id;
  std::optional<QString> documentPath;
  std::exception_ptr failure;
  try {
    // Before the id reaches a key, a path or an address.
    requireValidIdentifier(id);
    co_await loadReadingProgress();
    if (!mounted()) co_return;
    const std::optional<QString> support = co_await getSupportPathOrNull();
    if (!mounted()) co_return;
    // Without a support folder the load stops quietly. contentLoaded stays false, so later saves
    // store nothing.
    if (!support) {
      isLoading = false;
      rebuild();
      co_return;
    }
    const QString folder = DownloadManager::bookFolder(*support, id);
    bookDirectoryPath = folder;
    for (const QString& made : {folder, folder + QStringLiteral("/segments"), folder + QStringLiteral("/images")})
      if (!QDir().mkpath(made)) throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(made));
    imageDownloader = ImageDownloader::forBook(*support, id);
    documentPath = DownloadManager::documentPath(*support, id);
    // A rewrite of this document from an earlier screen lands first.
    const Completion<void> rewrite = ReaderPositionWriteQueue::waitFor(documentWriteKey(id));
    co_await rewrite;
    if (!mounted()) co_return;
    // Checked again after the download, because a download that returns without throwing doesn't
    // prove that the document is at this path.
    if (!QFileInfo::exists(*documentPath)) {
      const std::shared_ptr<BookService> books = bookService;
      co_await books->downloadBook(id, [](double) {});
      if (!mounted()) co_return;
      if (!QFileInfo::exists(*documentPath)) throw AppError(kMissingContent);
    }
    BookLocalUpdate update;
    update.localFilePath = *documentPath;
    update.isDownloaded = true;
    co_await BookRepository::instance().updateBookLocalState(id, update);
    book->isDownloaded = true;
    if (!mounted()) co_return;
  } catch (...) {
    // Keeps the exception so that the cleanup and message can follow outside the handler.
    failure = std::current_exception();
  }
  if (failure) {
    if (!mounted()) co_return;
    showMessage(kLoadFailedPrefix + failureText(failure), true, kLoadFailedMessageMs);
    isLoading = false;
    rebuild();
    co_return;
  }

  // Decoding a large document takes long: it runs on a worker, and only the
  // moves of its result happen here.
  std::optional<DecodedBook> decoded;
  try {
    // The lambda gets its own copy of the path, so the worker shares nothing with this coroutine's
    // frame.
    const QString path = *documentPath;
    auto decoding = runOnWorker<DecodedBook>(nullptr, [path] { return decodeFile(path); });
    decoded = co_await decoding;
  } catch (...) {
    // A co_await isn't allowed inside a catch handler, and the recovery below needs one, so the
    // failure is carried out of it.
    failure = std::current_exception();
  }
  if (!mounted()) co_return;
  if (decoded) {
    ReaderDocument& document = decoded->document;
    documentIsArray = document.isArray;
    applyDocument(std::move(document.rawSegments), std::move(document.segments), std::move(document.root),
                  std::move(decoded->indexMap));
    preloadImages();
    // Only scrolling mode waits for a restore. Without a restore callback the pending flag is
    // cleared here, since a flag left set would block each later save in this mode.
    if (contentLoaded && !isBookPageTurnMode) {
      if (restoreScrollPosition)
        restoreScrollPosition();
      else
        scrollRestorePending = false;
    }
    co_return;
  }

  // An undecodable document gets one more try. The file is removed and marked as not downloaded,
  // so the second pass finds it missing and downloads it again. The flag is set before the
  // recursive call, which limits the recursion to one level. If the removal fails, the status
  // stays and the second pass decodes the same file.
  if (!reloadAttempted) {
    reloadAttempted = true;
    bool cleared = true;
    if (QFileInfo::exists(*documentPath) && !QFile::remove(*documentPath)) cleared = false;
    if (cleared) {
      const std::shared_ptr<BookService> books = bookService;
      co_await books->updateDownloadStatus(id, false);
    }
    if (!mounted()) co_return;
    co_await loadBookContent();
    co_return;
  }
  // After the second failure the error is shown as the book's only paragraph. contentLoaded is
  // still false, so this text never causes a stored position to be replaced.
  Segment error;
  error.type = QStringLiteral("paragraph");
  error.index = 0;
  error.text = kUnreadableBook + QStringLiteral("\n\n") + failureText(failure);
  segments = {error};
  rawSegmentMaps.clear();
  segmentIndexMap.clear();
  isLoading = false;
  rebuild();
}

// Whoever rewrites the document must queue under this exact key, because loadBookContent waits on
// it before reading the file.
QString WordViewerScreenState::documentWriteKey(const QString& bookId) {
  return QStringLiteral("book-document:") + bookId;
}

// Installs a decoded document in one go, without suspending, so no other code on this thread sees
// new segments with an old index map. A caller without a ready map passes none and it is built
// here.
void WordViewerScreenState::applyDocument(std::vector<Json> rawSegments, QList<Segment> loaded, Json root,
                                          std::optional<QHash<int, int>> indexMap) {
  tocKeys_.clear();
  // The previous document goes away after the swap, outside these moves.
  std::swap(rawSegmentMaps, rawSegments);
  segments.swap(loaded);
  documentRoot = std::move(root);
  if (indexMap)
    segmentIndexMap = std::move(*indexMap);
  else
    buildSegmentIndexMap();
  pagination.setSegments(segments);
  // A saved first segment past the end of this document is ignored.
  if (const std::optional<qint64> first = pagination.pendingBookPageSegment();
      pagination.readingPositionLoaded() && !pagination.bookPageRestored() && first && *first >= segments.size())
    pagination.positionLoaded(pagination.pendingBookPageIndex(), std::nullopt);
  // Must be set before startReminderSession, which returns early while no content is loaded.
  contentLoaded = true;
  startReminderSession();
  isLoading = false;
  showContentsPanel = false;
  rebuild();
}

QCoro::Task<void> WordViewerScreenState::loadReadingProgress() {
  const auto self = shared_from_this();
  const QString id = book->id;
  // Writes still queued for this book, for example from a screen just closed, finish first;
  // otherwise the reads below could return an older position.
  const Completion<void> pending = ReaderPositionWriteQueue::waitFor(ReaderPositionWriteQueue::bookKey(id));
  co_await pending;
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  const std::optional<double> storedOffset = prefs.getDouble(kScrollPositionPrefix + id);
  const std::optional<bool> storedMode = prefs.getBool(kPageTurnModePrefix + id);
  BookReadingPositionService positions;
  const std::optional<BookPagePosition> page = co_await positions.loadPagePosition(id);
  const std::shared_ptr<BookService> books = bookService;
  const double progress = co_await books->getReadingProgress(id);
  if (!mounted()) co_return;

  const double offset = storedOffset.value_or(0.0);
  // NaN, infinite and negative offsets all become 0.
  savedScrollOffset = std::isfinite(offset) && offset > 0 ? offset : 0.0;
  // Until the view reports metrics there is no scroll fraction, and a save falls back to the
  // book's own progress.
  scrollProgress.reset();
  // A stored mode wins. Without one, page mode is chosen only if a page position exists and the
  // offset is 0: page 12 with offset 0 opens in page mode, page 12 with offset 350 opens
  // scrolling.
  isBookPageTurnMode = storedMode ? *storedMode : (page.has_value() && offset == 0.0);
  readingPositionLoaded = true;
  pagination.positionLoaded(page ? std::optional<qint64>(page->pageIndex) : std::nullopt,
                            page ? page->segmentIndex : std::nullopt);
  rebuild();
  // A zero or non-finite value leaves the model's progress alone. Otherwise 0.456 gives 46
  // percent, and a later save at 46 percent skips the progress update.
  if (std::isfinite(progress) && progress > 0) {
    const double clamped = std::clamp(progress, 0.0, 1.0);
    book->readingProgress = clamped;
    lastSavedProgressPercent = int(std::lround(clamped * 100));
  }
}

void WordViewerScreenState::buildSegmentIndexMap() {
  segmentIndexMap = segmentIndexMapOf(segments);
}

// Maps each one-based index of a segment, sentence or part to the position of its segment in the
// list. A segment at position 3 with index 7 and sentences 8 and 9 yields the keys 8, 9 and 10,
// all pointing to 3. For a duplicate index the last one inserted wins. It uses no instance state,
// so the worker can call it.
QHash<int, int> WordViewerScreenState::segmentIndexMapOf(const QList<Segment>& segments) {
  QHash<int, int> segmentIndexMap;
  for (int position = 0; position < segments.size(); ++position) {
    const Segment& segment = segments[position];
    // The upper bound keeps index + 1 within int; negative indexes get no entry.
    if (segment.index >= 0 && segment.index < INT_MAX) segmentIndexMap.insert(int(segment.index + 1), position);
    if (segment.sentences)
      for (const Sentence& sentence : *segment.sentences)
        if (sentence.index >= 0 && sentence.index < INT_MAX) segmentIndexMap.insert(int(sentence.index + 1), position);
    if (segment.parts && segment.parts->is_array())
      for (const Json& part : *segment.parts) {
        if (!part.is_object()) continue;
        const auto it = part.find("index");
        // Parts are raw JSON, so entries without an integer index are skipped instead of letting
        // the conversion throw.
        if (it == part.end() || !it->is_number_integer()) continue;
        const qint64 index = it->get<qint64>();
        if (index >= 0 && index < INT_MAX) segmentIndexMap.insert(int(index + 1), position);
      }
  }
  return segmentIndexMap;
}

// Counts what is left after removing tags and ignored characters: "<b>Ана</b> тілі" gives 3 + 4 =
// 7. A "<" with no ">" after it isn't a tag and is counted. The count is in UTF-16 units, so a
// character outside the basic plane counts as two.
int WordViewerScreenState::sanitizeTextLength(const QString& text) {
  static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
  QString plain = text;
  plain.remove(markup);
  int count = 0;
  for (const QChar c : std::as_const(plain))
    if (!isIgnoredForLength(c)) ++count;
  return count;
}

// Chooses one source of text in order of preference: a non-empty edit, then the sentences of a
// paragraph, then html or plain text. Only in the last case are the texts of the parts added on
// top.
int WordViewerScreenState::segmentTextLength(const Segment& segment) {
  if (segment.editedText && !segment.editedText->isEmpty()) return sanitizeTextLength(*segment.editedText);
  if (segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) {
    int total = 0;
    for (const Sentence& sentence : *segment.sentences)
      total += sanitizeTextLength(sentence.html.value_or(sentence.text));
    return total;
  }
  int total = 0;
  if (segment.html)
    total = sanitizeTextLength(*segment.html);
  else if (segment.text)
    total = sanitizeTextLength(*segment.text);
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

// The url takes precedence over the image path; an empty result means there is nothing to fetch.
QString imageReference(const Segment& segment) {
  if (segment.url && !segment.url->isEmpty()) return *segment.url;
  return segment.imagePath().value_or(QString());
}

// The second batch starts only after the first has finished, so the pictures nearest the start of
// the book come first. The arguments are copies, and a later change to the segment list doesn't
// affect them.
QCoro::Task<void> preloadInBatches(std::shared_ptr<WordViewerScreenState> self, QList<Segment> first,
                                   QList<Segment> rest) {
  co_await self->downloadImageBatch(first, true);
  if (!rest.isEmpty() && !self->isDisposed) co_await self->downloadImageBatch(rest, false);
}

}  // namespace

void WordViewerScreenState::preloadImages() {
  QList<Segment> images;
  for (const Segment& segment : std::as_const(segments))
    if (segment.isImage() && ((segment.url && !segment.url->isEmpty()) || segment.imagePath())) images.append(segment);
  if (images.isEmpty()) return;
  // With no more images than kFirstImageBatch the split equals the list size and the second batch
  // is empty.
  const qsizetype split = std::min<qsizetype>(images.size(), kFirstImageBatch);
  spawn(preloadInBatches(shared_from_this(), images.mid(0, split), images.mid(split)),
        QStringLiteral("reader: image preload"));
}

QCoro::Task<void> WordViewerScreenState::downloadImageBatch(QList<Segment> images, bool validateFirstUrl) {
  const auto self = shared_from_this();
  // A reload replaces the member, so the batch holds on to the downloader it began with.
  const std::shared_ptr<ImageDownloader> downloader = imageDownloader;
  if (images.isEmpty() || !downloader) co_return;
  if (validateFirstUrl) {
    const QString probe = imageReference(images.first());
    // The probe isn't awaited; the downloads go ahead whatever it finds.
    if (!probe.isEmpty()) spawn(downloader->testImageUrl(probe), QStringLiteral("reader: image probe"));
  }
  for (const Segment& image : std::as_const(images)) {
    // Disposal is noticed between pictures; a download already under way isn't interrupted here.
    if (isDisposed) co_return;
    const QString reference = imageReference(image);
    if (reference.isEmpty()) continue;
    // One failing picture is logged and the loop goes on with the next.
    try {
      const bool stored = co_await downloader->isImageDownloaded(reference);
      if (!stored) co_await downloader->downloadImage(reference);
    } catch (...) {
      qDebug() << "reader: a picture was not downloaded:" << failureText(std::current_exception());
    }
    co_await sleep(kImagePauseMs);
  }
}

// ---- going to a segment ------------------------------------------------------

double WordViewerScreenState::estimatedSegmentHeight(const Segment& segment, double fontSize, double lineHeight) {
  // A rough height computed without layout, used to guess where a segment lies. Images and
  // headings get fixed heights and the rest depends on the text length.
  const QString base = segment.baseType();
  if (base == u"image") return 220;
  if (base == u"heading") return 50;
  // Minus one marks a segment with neither text nor parts, which takes no height. An empty text is
  // different: it has 0 lines and still gets the 16 of spacing.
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
  if (length < 0) return 0;
  // Assumes 40 characters a line. For 100 characters at font size 18 and line height 1.5, 2.5
  // rounds up to 3 lines and the result is 3 * 18 * 1.5 + 16 = 97.
  const double lines = std::ceil(double(length) / 40.0);
  return lines * fontSize * lineHeight + 16;
}

double WordViewerScreenState::estimatedSegmentHeight(const Segment& segment) const {
  const double fontSize = settingsController ? settingsController->fontSize() : SettingsController::kDefaultFontSize;
  const double lineHeight =
      settingsController ? settingsController->lineHeight() : SettingsController::kDefaultLineHeight;
  return estimatedSegmentHeight(segment, fontSize, lineHeight);
}

// Adds up the estimated heights of the segments before the position. A heading followed by an
// image puts position 2 at 50 + 220 = 270. Positions outside the list are clamped, so the list
// size gives the full height.
double WordViewerScreenState::estimateScrollOffsetForPosition(qint64 position) const {
  const qint64 end = std::clamp<qint64>(position, 0, segments.size());
  double offset = 0;
  for (qint64 i = 0; i < end; ++i) offset += estimatedSegmentHeight(segments[i]);
  return offset;
}

// ---- progress ------------------------------------------------------------

void WordViewerScreenState::captureScrollPosition() {
  // Without a callback or metrics the last captured values stay in force, so a save can still use
  // them.
  if (!scrollMetrics) return;
  const std::optional<ReaderScrollMetrics> metrics = scrollMetrics();
  if (!metrics) return;
  // Overscroll is cut off: with a maximum of 1200, pixels of -30 become 0 and 1250 becomes 1200
  // with progress 1. A text that fits the view has a maximum of 0 and reports progress 0, which
  // also avoids a division by zero.
  const double max = std::max(0.0, metrics->maxExtent);
  const double offset = std::clamp(metrics->pixels, 0.0, max);
  savedScrollOffset = offset;
  scrollProgress = max > 0 ? std::clamp(offset / max, 0.0, 1.0) : 0.0;
}

QCoro::Task<void> WordViewerScreenState::saveReadingProgress(bool force) {
  const auto self = shared_from_this();
  const QString id = book->id;
  const QString key = ReaderPositionWriteQueue::bookKey(id);
  // Each mode has its own restore condition. Before the restore is done the view still stands at
  // the start, and saving that would lose the real position.
  const bool ready = readingPositionLoaded && contentLoaded && !isLoading && !editing.exportRunning() &&
                     (isBookPageTurnMode ? pagination.bookPageRestored() : !scrollRestorePending);
  if (!ready) {
    // Nothing is stored, but a caller that awaits the save can still rely on earlier writes of
    // this book being finished.
    const Completion<void> pending = ReaderPositionWriteQueue::waitFor(key);
    co_await pending;
    co_return;
  }

  // Makes sure a session exists before its seconds are read; a session already running simply
  // continues.
  startReminderSession();
  ProgressSnapshot snapshot;
  snapshot.reminderStart = reminderStartedAt;
  snapshot.reminderSeconds = reminderSeconds();
  snapshot.user = currentUser;
  snapshot.bookMode = isBookPageTurnMode;
  std::optional<double> progress;
  if (isBookPageTurnMode) {
    if (pagination.pageCount() > 0) {
      snapshot.page = pagination.clampedPageIndex();
      snapshot.firstSegment = pagination.firstSegmentOfCurrentPage();
      progress = pagination.currentPageFraction();
    }
  } else {
    captureScrollPosition();
    progress = scrollProgress;
  }
  snapshot.offset = savedScrollOffset;
  // Without pages or scroll metrics the known progress of the book is kept instead of falling to
  // 0.
  const double value = progress.value_or(book->readingProgress);
  snapshot.progress = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  if (currentUser && currentUser->id)
    snapshot.owner = *currentUser->id;
  else
    snapshot.owner = readingHistoryOwner.value_or(QString());

  // There is no suspension between taking the snapshot and queueing it, so the queue order follows
  // the order of the calls. The lambda holds a strong pointer, which lets the write finish after
  // the screen has closed.
  const Completion<void> written =
      ReaderPositionWriteQueue::write(key, [self, snapshot, force] { return runProgressWrite(self, snapshot, force); });
  co_await written;
}

// Position and mode come from the snapshot, not from the live state, which may have moved on while
// the write was queued. An exception ends the write at that point, so the steps after it don't
// run.
QCoro::Task<void> WordViewerScreenState::runProgressWrite(std::shared_ptr<WordViewerScreenState> self,
                                                          ProgressSnapshot snapshot, bool force) {
  const QString id = self->book->id;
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
  // Set only after position and mode were stored, and before the model is copied below, so the
  // copies carry the new progress.
  self->book->readingProgress = snapshot.progress;

  // Counts from the opening of the screen, not from the previous save, so each save reports the
  // whole span so far.
  const qint64 seconds = self->openedAt.secsTo(Clock::current().nowUtc());
  if (seconds >= kMinGoalSeconds)
    ReadingSessionSink::instance().recordSessionProgress(id, QStringLiteral("book"), seconds, self->openedAt);

  const int percent = int(std::lround(snapshot.progress * 100));
  // A forced save records the entry even when the rounded percentage is unchanged; others wait for
  // a change.
  if (!snapshot.owner.isEmpty() && (force || percent != self->lastSavedProgressPercent)) {
    const BookModel model = *self->book;
    co_await BookContinueReadingService::instance().record(model, snapshot.owner, snapshot.progress);
  }

  // The user may have signed out or changed since the snapshot. The session is then not recorded,
  // so reading time doesn't reach the wrong account.
  const bool sameUser = snapshot.user && self->currentUser && self->currentUser->id == snapshot.user->id;
  if (snapshot.user && snapshot.reminderStart && snapshot.reminderSeconds >= kReminderPeriodSeconds && sameUser) {
    const std::shared_ptr<ReadingSessionSink> sink = ReadingSessionSink::shared();
    const BookModel model = *self->book;
    co_await sink->recordSession(snapshot.reminderSeconds, model, *snapshot.reminderStart, *snapshot.user);
  }

  // Compares rounded percentages: moving from 0.42 to 0.424 stays at 42 and skips both updates.
  if (percent != self->lastSavedProgressPercent) {
    self->lastSavedProgressPercent = percent;
    const std::shared_ptr<BookService> books = self->bookService;
    co_await books->updateReadingProgress(id, snapshot.progress);
    const double progress = snapshot.progress;
    // Queued under a separate key and not awaited, so the position write is complete without it.
    ReaderPositionWriteQueue::write(ReaderPositionWriteQueue::bookProgressKey(id),
                                    [id, progress] { return storeRepositoryProgress(id, progress); });
  }
}

// Banked time plus the stretch now running, in whole seconds; 59999 ms gives 59.
qint64 WordViewerScreenState::reminderSeconds() const {
  qint64 ms = reminderBankedMs_;
  if (reminderRunningSinceMs_) ms += Clock::current().nowMs() - *reminderRunningSinceMs_;
  return ms / 1000;
}

// Starts or continues the count of foreground reading time. A fresh call discards the old count,
// while a plain call keeps it and restarts the clock if it was stopped. Nothing happens before
// content is loaded, after disposal or outside the foreground.
void WordViewerScreenState::startReminderSession(bool fresh) {
  if (isDisposed || !contentLoaded) return;
  if (LifecycleSource::instance().state() != AppLifecycleState::Resumed) return;
  const qint64 now = Clock::current().nowMs();
  if (fresh || !reminderStartedAt) {
    reminderBankedMs_ = 0;
    reminderRunningSinceMs_.reset();
    reminderTimer.cancel();
    reminderThresholdReached = false;
    reminderStartedAt = Clock::current().nowUtc();
  }
  if (!reminderRunningSinceMs_) reminderRunningSinceMs_ = now;
  // Allows one timer at a time and no further one after the threshold was reached in this session.
  if (reminderThresholdReached || reminderTimer.isActive()) return;
  // Time already counted shortens the wait: after 90 seconds the delay is 90 seconds less than the
  // period. The lower bound of 1 keeps it positive when the period has already passed.
  const qint64 delay = std::clamp<qint64>(kReminderPeriodSeconds - reminderSeconds(), 1, kReminderPeriodSeconds);
  const std::weak_ptr<WordViewerScreenState> weak = weak_from_this();
  reminderTimer.start(delay * 1000, [weak] {
    const auto self = weak.lock();
    if (!self) return;
    // Set before the save, since the save calls startReminderSession again and would otherwise arm
    // another timer.
    self->reminderThresholdReached = true;
    if (!self->mounted()) return;
    const AppNavigator* navigator = AppNavigator::of(self->view_);
    // With another screen on top, the threshold still counts as reached, but the save is left to
    // the next regular call.
    const bool current = navigator ? navigator->top() == self->view_ : self->view_->isVisible();
    if (current) spawn(self->saveReadingProgress(true), QStringLiteral("reader: reminder save"));
  });
}

}  // namespace maralen
