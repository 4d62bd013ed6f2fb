// The demo's author pages as the author service reads them from the demo
// service: the row of authors and one author's profile; and the demo
// catalogue's own authors, of whom three have several books, as the local
// row counts them.
#include "services/author_service.h"
#include "services/client_chain_fixture.h"
#include "support/fake_service_demo.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class DemoAuthorsTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // The encyclopedia too is the demo service, which knows no page.
    ServerSettings settings = ServerSettings::current();
    // Changed on a copy of the current settings, so the other addresses stay as they were
    // installed.
    settings.wikipediaBaseUrl = fake.url(QStringLiteral("/wiki")).toString();
    testing_hooks::installServerSettings(settings);
    answers = std::make_unique<DemoAnswers>(QStringList{demoFolder()});
    // The lambda reads answers through this at each request, so answers has to be filled before a
    // test sends its first one.
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }

  static Json catalogueBooks() {
    QFile file(QDir(demoFolder()).filePath(QStringLiteral("src/catalogue.json")));
    // An unreadable catalogue gives no books and no failure at this point; it shows only in the
    // counts the caller checks.
    if (!file.open(QIODevice::ReadOnly)) return Json::array();
    return parseJson(file.readAll()).at("books");
  }

  // Without the environment variable the path is relative to the working directory.
  static QString demoFolder() {
    return QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
  }

  // The second dependency always yields "KZ". Its lambda captures nothing, so the coroutine cannot
  // be left referring to a closure that is already gone.
  AuthorService service{AuthorService::Dependencies{
      {}, []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KZ"); }, {}, {}}};
  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(DemoAuthorsTest, TheRowAndTheProfileComeFromTheDemoService) {
  const AuthorCirclesResponse row = runTask(service.fetchAuthorCircles(std::nullopt, {}, 4));
  EXPECT_EQ(row.authors.size(), 11);
  EXPECT_EQ(row.totalAuthorsInPool, 11);
  EXPECT_EQ(row.authors.first().name, QStringLiteral("Айбек Сұлтанбай"));
  EXPECT_EQ(row.authors.first().bookCount, 2);

  // No books are passed, where the next test passes the catalogue, so the two works come from the
  // service's own profile.
  const AuthorProfileResponse profile = runTask(service.fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), {}));
  EXPECT_EQ(profile.name, QStringLiteral("Айбек Сұлтанбай"));
  EXPECT_EQ(profile.totalWorksCount(), 2);
  EXPECT_EQ(profile.biographySections.size(), 2);
  EXPECT_EQ(profile.relatedAuthors.size(), 3);
}

TEST_F(DemoAuthorsTest, AnAuthorTheDemoServiceDoesNotKnowIsBuiltFromTheCatalogue) {
  // The demo's articles by that author: none; its media: none.
  QList<BookModel> books;
  for (const Json& entry : catalogueBooks()) {
    // Only id, title and author are filled in; the other fields keep their defaults. at() throws
    // on a missing key, so a malformed entry ends the test instead of giving a blank book.
    BookModel book;
    book.id = fromStd(entry.at("id").get<std::string>());
    book.title = fromStd(entry.at("title").get<std::string>());
    book.author = fromStd(entry.at("author").get<std::string>());
    books << book;
  }
  const AuthorProfileResponse profile = runTask(service.fetchAuthorProfile(QStringLiteral("Сәуле Бекжанқызы"), books));
  EXPECT_EQ(profile.name, QStringLiteral("Сәуле Бекжанқызы"));
  EXPECT_EQ(profile.authoredBooks.size(), 2);
  EXPECT_TRUE(profile.authoredStories.isEmpty());
  EXPECT_TRUE(profile.articlesAboutAuthor.isEmpty());
  EXPECT_FALSE(profile.relatedAuthors.isEmpty());
  EXPECT_TRUE(runTask(service.fetchAuthorMedia(profile)).isEmpty());

  // The known author's writings and media.
  const AuthorProfileResponse known = runTask(service.fetchAuthorProfile(QStringLiteral("Айбек Сұлтанбай"), books));
  EXPECT_EQ(known.materials().size(), 3);
  const QList<UploadedMediaItem> media = runTask(service.fetchAuthorMedia(known));
  ASSERT_EQ(media.size(), 1);
  EXPECT_EQ(media.first().id, QStringLiteral("demo-upload-audio-talk"));
}

TEST_F(DemoAuthorsTest, TheDemoCatalogueHasThreeAuthorsOfSeveralBooks) {
  QFile file(QDir(demoFolder()).filePath(QStringLiteral("src/catalogue.json")));
  // Unlike catalogueBooks(), an unreadable file stops the test here.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json catalogue = parseJson(file.readAll());
  QList<BookModel> books;
  for (const Json& entry : catalogue.at("books")) {
    BookModel book;
    book.id = fromStd(entry.at("id").get<std::string>());
    book.title = fromStd(entry.at("title").get<std::string>());
    book.author = fromStd(entry.at("author").get<std::string>());
    books << book;
  }
  // Called without a service object or a task: the row is worked out directly from the books
  // passed in.
  const AuthorCirclesResponse row = AuthorService::buildLocalAuthorCircles(18, books, 1, std::nullopt);
  QStringList several;
  for (const AuthorCircleItem& item : row.authors)
    if (item.bookCount >= 2) several << item.name;
  // The comparison below depends on order, so the names are sorted first and the expected list is
  // written in the same code point order: А, Г, С.
  several.sort();
  EXPECT_EQ(several, QStringList({"Айбек Сұлтанбай", "Гүлнар Сейітова", "Сәуле Бекжанқызы"}));
  // Tied to catalogue.json: adding or removing an author there can change this number and the list
  // above.
  EXPECT_EQ(row.totalAuthorsInPool, 26);
}

}  // namespace
}  // namespace maralen::testing
