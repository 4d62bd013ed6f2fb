#pragma once

#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "models/book_model.h"
#include "screens/reader/word_viewer_screen.h"
#include "services/book_files_fixture.h"
#include "services/image_downloader.h"
#include "services/reader_position_write_queue.h"
#include "services/reading_session_sink.h"
#include "utils/json.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>

namespace maralen {

// What the reader tests set on a state directly, in place of a load or a
// sign-in.
class WordViewerScreenStateTestAccess {
 public:
  static void setCurrentUser(WordViewerScreenState& state, std::optional<UserModel> user) {
    state.currentUser_ = std::move(user);
  }
  static void setReadingHistoryOwner(WordViewerScreenState& state, std::optional<QString> owner) {
    state.readingHistoryOwner_ = std::move(owner);
  }
  static void setBookDirectoryPath(WordViewerScreenState& state, std::optional<QString> path) {
    state.bookDirectoryPath_ = std::move(path);
  }
  static WordViewerEditing& editing(WordViewerScreenState& state) { return state.editor_.flags_; }
  static void setScrollMetrics(WordViewerScreenState& state,
                               std::function<std::optional<ReaderScrollMetrics>()> metrics) {
    state.hooks_.scrollMetrics = std::move(metrics);
  }
  static void clearLastMessage(WordViewerScreenState& state) { state.lastShownMessage_.clear(); }
  // `segments` in place of a load: loaded, not loading.
  static void setLoadedSegments(WordViewerScreenState& state, QList<Segment> segments) {
    state.segments_ = std::move(segments);
    state.buildSegmentIndexMap();
    state.contentLoaded_ = true;
    state.isLoading_ = false;
  }
};

}  // namespace maralen

namespace maralen::testing {

// A document of `count` paragraphs, long enough to scroll.
inline QByteArray paragraphs(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i)
    list.push_back(Json{{"index", i},
                        {"type", "paragraph"},
                        {"text", "Абай жолы, " + std::to_string(i) + "-бөлім. Дала кең, жол ұзақ, ел алыс."}});
  return dumpJson(list);
}

inline QString documentRoute(const QString& id) {
  return QStringLiteral("/api/Books/") + id + QStringLiteral("/protected-document");
}

// The reader against the fake service, with the test's application folders
// and virtual time. Every reader a test opens is closed at the end, and the
// test waits until nothing of it is left running.
class WordViewerTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    // The process's settings, with a country look-up that answers at once:
    // no region request outlives a test.
    SettingsController::useInstanceForTests(std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }));
  }
  void TearDown() override {
    closeReader();
    BookFilesTest::TearDown();
  }

  std::shared_ptr<BookModel> bookNamed(const QString& id, const QString& title = QStringLiteral("Қара сөздер")) {
    auto book = std::make_shared<BookModel>();
    book->id = id;
    book->title = title;
    return book;
  }

  // Opens the reader on `book`, shown, and waits for its load to end.
  WordViewerScreenState& openReader(std::shared_ptr<BookModel> book, QSize size = QSize(480, 760)) {
    closeReader();
    screen = std::make_unique<WordViewerScreen>(std::move(book), &SettingsController::instance());
    screen->resize(size);
    screen->show();
    state = screen->state();
    const bool ended = waitUntil(
        [this] {
          const auto reader = state.lock();
          // Scroll mode restores its offset after a frame (a restore that
          // still retries counts as settled) and makes the rest of its first
          // views on the turns after; book mode places its page once laid
          // out.
          const bool placed = !reader->contentLoaded() || reader->segments().isEmpty() ||
                              (reader->isBookPageTurnMode()
                                   ? reader->pagination().bookPageRestored()
                                   : (!reader->scrollRestorePending() || reader->scrollRestoreTimer().isActive()) &&
                                         !screen->isBuildingAhead());
          return !reader->isLoading() && reader->currentUserLoaded() && reader->historyOwnerLoaded() && placed;
        },
        "the book load");
    EXPECT_TRUE(ended);
    return *screen->state();
  }

  // Closes the reader and waits until its last write and every task that
  // held its state have ended.
  void closeReader() {
    if (!screen) return;
    const QString id = screen->state()->book()->id;
    screen.reset();
    EXPECT_TRUE(waitUntil(
        [&] {
          // The pauses between preloaded pictures pass; reading periods do not.
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= 100) clock->advance(due);
          return !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookKey(id)) &&
                 !ReaderPositionWriteQueue::isPending(WordViewerScreenState::documentWriteKey(id)) &&
                 !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookProgressKey(id)) && state.expired();
        },
        "the closed reader's work"));
  }

  ReadingSessionStandIn& sessions() { return static_cast<ReadingSessionStandIn&>(ReadingSessionSink::instance()); }

  // Pictures already in the book's folder, so no test waits on a download.
  void storePictures(const QString& id, const QStringList& addresses) {
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(60, 140, 90));
    ImageDownloader downloader(id, bookDir(id));
    for (const QString& address : addresses) {
      const QString path = downloader.getLocalImagePath(address);
      QDir().mkpath(QFileInfo(path).absolutePath());
      ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    }
  }

  // Requests for the book documents only (the user look-ups may ask too).
  int documentRequests(const QString& id) const { return int(requestsFor(documentRoute(id)).size()); }

  static QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Who holds an open reader's state once nothing of it runs: the screen,
  // its panels and the caller's look.
  static constexpr long kSettledStateOwners = 3;

  std::unique_ptr<WordViewerScreen> screen;
  std::weak_ptr<WordViewerScreenState> state;
};

}  // namespace maralen::testing
