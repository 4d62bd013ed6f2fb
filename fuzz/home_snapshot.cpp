// The offline home snapshot on any stored text: reading it never raises and
// gives either what the text holds (when it is a JSON object) or, with no
// built-in copy to fall back to, the empty value; the preview of the text is
// its own preview; and what was read, saved into a fresh store and read
// again, is after that one round saved and read back as itself (but for the
// save instant and the books' change instants, which the book reader reads
// by its own seconds rule every time), with the small lists unchanged and
// the rows bounded.
#include "fuzz_support.h"
#include "services/offline_snapshot_service.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "utils/app_error.h"

#include <QCoreApplication>
#include <QSet>
#include <QtGlobal>

#include <QCoroTask>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <typename T>
T await(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// A fresh store holding only `text` (when given) under the home key, and a
// fresh service over it.
std::shared_ptr<MemoryStore> freshStore(const std::optional<QString>& text) {
  auto store = std::make_shared<MemoryStore>();
  // Taken as the chosen store, without a probe.
  AppContext::current().get<StoreFactory::State>().chosen = store;
  if (text) await(PrefsStore(store).setString(QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey), *text));
  return store;
}

HomeSnapshotData read(const std::optional<QString>& text) {
  const AppContext context;
  freshStore(text);
  try {
    return await(OfflineSnapshotService::instance().readHomeSnapshot());
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading never raises", std::string(error.what()) + "\ninput " + show(*text));
  }
}

// Every list saved into an empty store, then read back.
HomeSnapshotData saveAndRead(const HomeSnapshotData& data) {
  const AppContext context;
  freshStore(std::nullopt);
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  await(service.saveHomeSnapshot({.banners = data.banners,
                                  .categories = data.categories,
                                  .books = data.books,
                                  .articles = data.articles,
                                  .authorArticles = data.authorArticles,
                                  .storyArticles = data.storyArticles,
                                  .currentAffairsArticles = data.currentAffairsArticles,
                                  .continueReading = data.continueReading,
                                  .recommendedBookIds = data.recommendedBookIds,
                                  .recommendedArticleIds = data.recommendedArticleIds}));
  return await(service.readHomeSnapshot());
}

// A category without a creation instant takes the clock's, so two reads of
// one text differ there.
HomeSnapshotData withoutClockInstants(HomeSnapshotData data) {
  for (BookCategory& category : data.categories) category.createdAt = {};
  return data;
}

HomeSnapshotData withoutInstants(HomeSnapshotData data) {
  data.generatedAt.reset();
  for (BookModel& book : data.books) book.updatedAt = 0;
  return withoutClockInstants(std::move(data));
}

QSet<QString> trimmedIds(const QList<ArticleModel>& articles) {
  QSet<QString> ids;
  for (const ArticleModel& article : articles) ids.insert(article.id.trimmed());
  return ids;
}

bool hasNoBody(const QList<ArticleModel>& articles) {
  for (const ArticleModel& article : articles)
    if (article.contentJson) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  static QCoreApplication application(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The records' readers need a context of their own; each read and save
  // below runs in a fresh one inside it.
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const HomeSnapshotData first = read(text);

  std::optional<Json> object;
  try {
    object = OfflineSnapshotService::decodeSnapshot(text);
  } catch (const AppError&) {
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "decoding raises only AppError",
               std::string(error.what()) + "\ninput " + show(text));
  }
  if (!object) {
    FUZZ_CHECK(first == HomeSnapshotData{}, "an unreadable text gave something\ninput " + show(text));
    return 0;
  }
  FUZZ_CHECK(withoutClockInstants(first) == withoutClockInstants(OfflineSnapshotService::parseHomeSnapshot(*object)),
             "the read differs from the text's records\ninput " + show(text));

  const Json preview = OfflineSnapshotService::homePreviewMap(*object);
  FUZZ_CHECK(OfflineSnapshotService::homePreviewMap(preview) == preview,
             "the preview of the preview differs\ninput " + show(text));
  const HomeSnapshotData reduced = OfflineSnapshotService::parseHomeSnapshot(preview);
  FUZZ_CHECK(hasNoBody(reduced.articles) && hasNoBody(reduced.authorArticles) && hasNoBody(reduced.storyArticles) &&
                 hasNoBody(reduced.currentAffairsArticles),
             "a preview row kept a body\ninput " + show(text));

  const HomeSnapshotData second = saveAndRead(first);
  FUZZ_CHECK(second.banners == first.banners &&
                 withoutClockInstants(second).categories == withoutClockInstants(first).categories &&
                 second.continueReading == first.continueReading.mid(0, 20) &&
                 second.recommendedBookIds == first.recommendedBookIds &&
                 second.recommendedArticleIds == first.recommendedArticleIds,
             "a saved list changed\ninput " + show(text));
  FUZZ_CHECK(second.generatedAt.has_value(), "a save wrote no instant\ninput " + show(text));
  const QList<ArticleModel>* rows[][2] = {{&first.articles, &second.articles},
                                          {&first.authorArticles, &second.authorArticles},
                                          {&first.storyArticles, &second.storyArticles},
                                          {&first.currentAffairsArticles, &second.currentAffairsArticles}};
  for (const auto& row : rows) {
    FUZZ_CHECK(row[1]->size() <= OfflineSnapshotService::kRowArticles, "a row beyond its bound\ninput " + show(text));
    FUZZ_CHECK(trimmedIds(*row[1]).size() == row[1]->size(), "a row repeats an id\ninput " + show(text));
    FUZZ_CHECK(trimmedIds(*row[1]).subtract(trimmedIds(*row[0])).isEmpty(),
               "a row gained an article\ninput " + show(text));
  }
  FUZZ_CHECK(second.books.size() <= OfflineSnapshotService::kSnapshotBooks, "too many books\ninput " + show(text));
  for (const BookModel& book : second.books)
    FUZZ_CHECK(book.localCoverPath && !book.localCoverPath->trimmed().isEmpty(),
               "a book without an offline cover was kept\ninput " + show(text));

  const HomeSnapshotData third = saveAndRead(second);
  FUZZ_CHECK(withoutInstants(third) == withoutInstants(second),
             "a second round changed the snapshot\ninput " + show(text));
  return 0;
}
