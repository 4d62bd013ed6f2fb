#pragma once

#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "services/book_files_fixture.h"
#include "services/book_local_db.h"
#include "services/book_repository.h"
#include "services/book_repository_test_access.h"
#include "services/reader_journey_service.h"
#include "services/recommendation_service.h"
#include "theme/shelf_tokens.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace maralen::testing {

inline const QString kErrorLog = QStringLiteral("/api/AppErrorLog/submit");

inline Json shelfBookJson(const QString& id, const QString& createdAt = QStringLiteral("2024-01-01T00:00:00Z"),
                          const QString& categoryId = QStringLiteral("c1")) {
  return Json{{"id", toStd(id)},
              {"title", toStd(QStringLiteral("Кітап ") + id)},
              {"categoryId", toStd(categoryId)},
              {"author", "Абай Құнанбайұлы"},
              {"description", "Қазақ әдебиетінің інжу-маржаны."},
              {"createdAt", toStd(createdAt)},
              {"updatedAt", 1000}};
}

inline BookModel shelfBook(const QString& id, const QString& createdAt = QStringLiteral("2024-01-01T00:00:00Z"),
                           const QString& categoryId = QStringLiteral("c1")) {
  return BookModel::fromJson(shelfBookJson(id, createdAt, categoryId));
}

inline QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& book : books) ids << book.id;
  return ids;
}

// A picture the image downloader keeps: PNG's signature and some bytes.
inline QByteArray pngBytes() {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(QByteArray(200, 'p'));
  return bytes;
}

// The theme's bar colours, as the screen hands them to its state.
inline BookshelfBarColors shelfBarColors() {
  return {ShelfTokens::orange(), ShelfTokens::red(), ShelfTokens::green()};
}

// The feed the test decides.
class ScriptedRecommendations final : public RecommendationService {
 public:
  QCoro::Task<std::optional<RecommendationFeedResult>> fetchFeed(int items) override {
    asked << items;
    co_return feed;
  }
  void trackBookOpen(const BookModel& book, const QString& source) override { opens << book.id + "@" + source; }
  std::optional<RecommendationFeedResult> feed;
  QList<int> asked;
  QStringList opens;
};

// Every save the screen asked for.
class RecordingJourney final : public ReaderJourneyService {
 public:
  QCoro::Task<std::optional<bool>> toggleContentSave(QString id, QString type, bool enabled) override {
    saves << std::make_tuple(id, type, enabled);
    co_return enabled;
  }
  QList<std::tuple<QString, QString, bool>> saves;
};

// The bookshelf state on the fake service with a real book database in the
// test's folders and a virtual clock.
class BookshelfTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    fake.route("GET", "/health", FakeAnswer::text("ok"));
    fake.route("GET", "/api/BookCategory", [this](const FakeRequest&) {
      std::lock_guard lock(mutex);
      return FakeAnswer::json(categoriesAnswer);
    });
    fake.route("GET", "/api/Books", [this](const FakeRequest&) {
      std::lock_guard lock(mutex);
      return booksStatus == 200 ? FakeAnswer::json(booksAnswer) : FakeAnswer::json(Json::object(), booksStatus);
    });
    fake.route("POST", kErrorLog, FakeAnswer::json(Json{{"success", true}}));
    fake.setFallback([](const FakeRequest& request) {
      if (request.path.startsWith(QLatin1String("/uploads/")))
        return FakeAnswer::text(pngBytes(), QStringLiteral("image/png"));
      return FakeAnswer::json(Json{{"error", "not found"}}, 404);
    });
  }
  void TearDown() override {
    state.reset();
    settle();
    BookFilesTest::TearDown();
  }
  // Lets the work still under way (cover back-fill in groups, image pauses)
  // reach its end on the virtual clock.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      letEventsRun(5);
      const qint64 due = clock->nextDueInMs();
      if (due < 0 || due > 30'000) break;
      clock->advance(std::max<qint64>(due, 1));
    }
    // Covers the shelf asked for may still be on their way, with pauses
    // between their groups, and a refresh the shelf no longer waits for
    // (one it found running) may still be fetching.
    EXPECT_TRUE(waitUntil(
        [&] {
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= 30'000) clock->advance(std::max<qint64>(due, 1));
          return BookRepositoryTestAccess::coversIdle() && BookRepositoryTestAccess::refreshIdle();
        },
        "the shelf's covers and refreshes to settle"));
    letEventsRun(20);
  }

  BookshelfScreenState& make(BookshelfParams params = {}, bool start = true) {
    BookshelfSeams seams;
    seams.recommendations = recommendations;
    seams.journey = journey;
    seams.barColors = shelfBarColors();
    seams.supportPath = [this]() -> QCoro::Task<std::optional<QString>> {
      if (!supportAvailable) co_return std::nullopt;
      co_return AppPaths::applicationSupport();
    };
    seams.confirm = [this](QString title, QString text) -> QCoro::Task<bool> {
      questions << title + "|" + text;
      co_return answerYes;
    };
    state = std::make_unique<BookshelfScreenState>(std::move(params), std::move(seams));
    QObject::connect(state.get(), &BookshelfScreenState::bookOpenRequested, state.get(),
                     [this](std::shared_ptr<BookModel> book) { opened << book->id; });
    if (start) state->start();
    return *state;
  }

  void storeBooks(const QList<BookModel>& books) { runTask(BookLocalDb::instance().upsertBooks(books)); }
  BookModel stored(const QString& id) {
    const std::optional<BookModel> book = runTask(BookLocalDb::instance().getBookById(id));
    if (!book) throw std::runtime_error("no stored book " + id.toStdString());
    return *book;
  }
  void serveDocument(const QString& id, const QByteArray& document) {
    fake.route("GET", QStringLiteral("/api/Books/%1/protected-document").arg(id), FakeAnswer::json(document));
  }
  int requestsTo(const QString& path) const { return int(requestsFor(path).size()); }
  QList<Json> reports() const {
    QList<Json> out;
    for (const FakeRequest& r : requestsFor(kErrorLog)) out << parseJson(r.body);
    return out;
  }
  // The report's additional information as a JSON object.
  static Json infoOf(const Json& report) { return parseJson(QByteArray::fromStdString(report.at("additionalInfo"))); }

  // Lets the work run, moving the virtual clock over pauses of up to
  // `maxStepMs`, until `done`.
  ::testing::AssertionResult drive(const std::function<bool()>& done, std::string_view what = {},
                                   qint64 maxStepMs = 2'000) {
    return waitUntil(
        [&] {
          if (done()) return true;
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= maxStepMs) {
            clock->advance(qMax<qint64>(due, 1));
            // What the clock's timers ran came from no event, as if before
            // any loop: a screen they closed is deleted as the program's
            // running loop would delete it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          }
          return done();
        },
        what);
  }
  QStringList messageTexts() const {
    QStringList out;
    if (state)
      for (const ScreenNotice& m : state->notices()) out << m.text;
    return out;
  }

  std::shared_ptr<ScriptedRecommendations> recommendations = std::make_shared<ScriptedRecommendations>();
  std::shared_ptr<RecordingJourney> journey = std::make_shared<RecordingJourney>();
  std::unique_ptr<BookshelfScreenState> state;
  bool supportAvailable = true;
  bool answerYes = true;
  QStringList questions;
  QStringList opened;
  std::mutex mutex;
  Json booksAnswer = Json::array();
  Json categoriesAnswer = Json::array();
  int booksStatus = 200;
};

}  // namespace maralen::testing
