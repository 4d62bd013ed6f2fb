/*
 * Builds articles and books as JSON and runs an article reader against a fake server and a real
 * local book database. A test routes its answers and stores its books first, then calls open(),
 * which waits for the article, and settle(), which waits for the work that follows. The fixture
 * owns the reader, so the reference from open() is good only while state holds it. TearDown ends
 * the reader's work before the base fixture cleans up.
 */
#pragma once

#include "controllers/articles/article_reader_screen_state.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "services/reader_position_write_queue.h"
#include "support/startup_test_access.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// One paragraph segment object.
inline Json paragraph(const QString& text, int index = 0, const char* type = "paragraph") {
  return Json{{"type", type}, {"index", index}, {"text", toStd(text)}};
}

// The content JSON text of these segments.
inline QString contentOf(const Json& segments) {
  return fromStd(Json{{"segments", segments}}.dump());
}

inline Json articleJson(const QString& id, const QString& title, std::optional<QString> content = std::nullopt) {
  Json article{{"id", toStd(id)}, {"title", toStd(title)}, {"isActive", true}};
  if (content) article["contentJson"] = toStd(*content);
  return article;
}

inline ArticleModel articleOf(const Json& json) {
  return ArticleModel::fromJson(json);
}

// Without a slug the key is left out of the record, so a test can make a book that has to be found
// by its title, cover path or id.
inline Json bookJson(const QString& id, const QString& title, std::optional<QString> slug = std::nullopt,
                     std::optional<QString> author = std::nullopt) {
  Json book{{"id", toStd(id)}, {"title", toStd(title)}, {"createdAt", "2025-01-01T00:00:00Z"}};
  if (slug) book["slug"] = toStd(*slug);
  if (author) book["author"] = toStd(*author);
  return book;
}

// The fake service as every server, answering 404 to whatever a test did
// not route; a real book database in the test's folders; no built-in
// snapshots.
class ArticleReaderTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"error", "not here"}}, 404); });
    const QString assets = QDir(AppPaths::temporary()).filePath(QStringLiteral("assets"));
    QDir().mkpath(assets);
    OfflineSnapshotServiceTestAccess::setAssetFolder(assets);
  }

  // The order matters: the reader is disposed of and its work ends before it is destroyed, then
  // the position writes and a last database query finish, and the base class cleans up last.
  void TearDown() override {
    if (state) {
      state->dispose();
      ASSERT_TRUE(waitUntil([this] { return state->pendingWork() == 0; }, "the reader's work ends"));
      state.reset();
    }
    // A reader's last position write outlives it: it lands before the
    // test's folders go.
    EXPECT_TRUE(waitUntil(
        [] {
          // Only these article ids are waited for; a test that opens an article under another id
          // has to add it here.
          for (const char* id : {"a1", "r1", "r2", "r3", "zz"})
            if (ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::articleKey(QString::fromLatin1(id))))
              return false;
          return true;
        },
        "the position writes end"));
    runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
    letEventsRun(10);
    ClientChainTest::TearDown();
  }

  // A second call in one test destroys the previous reader and leaves its reference dangling. The
  // end of loading does not mean that the display list is ready; call settle() before reading it.
  ArticleReaderScreenState& open(std::optional<ArticleModel> article, std::optional<QString> id = std::nullopt) {
    state = std::make_unique<ArticleReaderScreenState>(std::move(article), std::move(id));
    EXPECT_TRUE(waitUntil([this] { return !state->isLoading(); }, "the article loads"));
    return *state;
  }

  // Lets the reader's follow-ups (display list, related, re-fetch) end.
  void settle() {
    EXPECT_TRUE(waitUntil([this] { return state->pendingWork() == 0; }, "the reader settles"));
  }

  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }

  // Call this before open(), so that the books are there when the reader looks for links.
  void storeBooks(const QList<Json>& books) {
    QList<BookModel> records;
    for (const Json& book : books) records << BookModel::fromJson(book);
    runTask(BookLocalDb::instance().upsertBooks(records));
  }

  // Flattens the segments to strings that can be compared in one go: a book card becomes "card:"
  // and the book's id, any other segment its text. A missing id or text becomes an empty string.
  static QStringList texts(const QList<Segment>& segments) {
    QStringList out;
    for (const Segment& s : segments)
      out << (s.isBookCard() ? QStringLiteral("card:") + s.book->id.value_or(QString()) : s.text.value_or(QString()));
    return out;
  }

  std::unique_ptr<ArticleReaderScreenState> state;
};

}  // namespace maralen::testing
