// The author views' local work on a large catalogue. Goals: the local row of
// 18 authors over 10,000 books (2,000 authors, with the loose author fields
// of a real catalogue: compilers, notes, several names) under 10 ms, in the
// plain and in the Kazakh-literature scope; the media of one profile (a name
// and two aliases) matched among 500 rows of the media list under 5 ms.
#include "services/author_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace maralen;

// The 16 given names and 15 family names make 240 different pairs. catalogue() writes both lengths
// as plain numbers (author % 16, author / 16 % 15), so a change in the length of either list must
// be made there too, or an index may run past the end.
const char* const kGiven[] = {"Айбек", "Сәуле", "Талғат", "Динара",   "Марат", "Гүлнар", "Ләззат", "Нұржан",
                              "Зәуре", "Ерлан", "Асель",  "Бауыржан", "Анна",  "Петр",   "Жанар",  "Қанат"};
const char* const kFamily[] = {"Сұлтанбай", "Бекжанқызы",   "Нұрбекұлы", "Әлімқызы", "Жақыпбеков",
                               "Сейітова",  "Омарқызы",     "Ерғалиев",  "Мұқанова", "Петров",
                               "Серікұлы",  "Тілеуқабылов", "Иванова",   "Қасымов",  "Әбенов"};

QList<BookModel> catalogue() {
  const char* const categories[][2] = {
      {"cat-proza", "Қазақ әдебиеті"}, {"poem", "Қазақ поэзиясы"}, {"world", "Әлем әдебиеті"}, {"hist", "Тарих"}};
  QList<BookModel> books;
  books.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    // 7919 shares no factor with 2,000, so each run of 2,000 books names every author once and
    // each author gets five books: author 1919 has books 1, 2001, 4001, 6001 and 8001. As 2,000
    // divides by both 5 and 4, those five books share one shape of author field and one category.
    const int author = (i * 7919) % 2'000;
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап %1").arg(i);
    // Past the first 240 authors a Cyrillic letter keeps the names distinct. Author 1919 takes
    // given name 15, family name 119 % 15 = 14 and, from 1919 / 240 = 7, the letter З, which gives
    // "Қанат Әбенов З".
    const QString name = QString::fromUtf8(kGiven[author % 16]) + u' ' + QString::fromUtf8(kFamily[author / 16 % 15]) +
                         (author >= 240 ? QStringLiteral(" %1").arg(QChar(u'А' + author / 240)) : QString());
    switch (i % 5) {
      case 0: book.author = name; break;
      case 1: book.author = QStringLiteral("ISBN 978-601-%1, ").arg(i) + name; break;
      case 2: book.author = QStringLiteral("«") + name + QStringLiteral("» / Құрастырушы"); break;
      case 3: book.author = name + QStringLiteral("; Әлем авторлары"); break;
      default: book.author = QStringLiteral("  ") + name + QStringLiteral(".  "); break;
    }
    const auto& category = categories[i % 4];
    book.categoryId = QString::fromUtf8(category[0]);
    BookCategory c;
    c.id = *book.categoryId;
    c.name = QString::fromUtf8(category[1]);
    book.category = c;
    // Books 0, 97, 194 and so on are inactive, 104 in all.
    book.isActive = i % 97 != 0;
    books << book;
  }
  return books;
}

// The catalogue is built before the loop, so its cost stays out of the time. The seed goes up by
// one per iteration, which spreads the time over many seeds instead of repeating one.
void LocalCircles(benchmark::State& state, std::optional<QString> scope) {
  const QList<BookModel> books = catalogue();
  qint64 seed = 1;
  for (auto _ : state) {
    AuthorCirclesResponse row = AuthorService::buildLocalAuthorCircles(18, books, seed++, scope);
    benchmark::DoNotOptimize(row);
    if (row.authors.size() != 18) state.SkipWithError("the row is not full");
  }
}
BENCHMARK_CAPTURE(LocalCircles, all_books, std::nullopt)->Unit(benchmark::kMillisecond);
// The scope is the name of the first category, which every fourth book carries: 2,500 of the
// 10,000.
BENCHMARK_CAPTURE(LocalCircles, kazakh_literature, std::optional<QString>(QStringLiteral("Қазақ әдебиеті")))
    ->Unit(benchmark::kMillisecond);

void AuthorMedia(benchmark::State& state) {
  Json rows = Json::array();
  for (int i = 0; i < 500; ++i) {
    Json row{{"id", "media-" + std::to_string(i)},
             {"mediaType", i % 3 ? "video" : "audio"},
             {"title", i % 10 == 0 ? "Абайдың қара сөздері, " + std::to_string(i) + "-бөлім"
                                   : "Дала әндері мен жырлары, " + std::to_string(i) + "-бөлім"},
             {"topic", "Қазақ әдебиетінің классиктері туралы әңгіме"},
             {"introduction", "Бұл бейнеде ақындар мен жазушылардың шығармалары, өмірі мен мұрасы сөз болады."},
             {"localUrl", "/api/MediaFile/media-" + std::to_string(i) + "/stream"},
             {"previewUrl", "/api/MediaFile/media-" + std::to_string(i) + "/stream"},
             {"createdAtUtc", "2026-01-12T08:00:00Z"},
             {"status", "ready"}};
    // The three optional fields overlap: row 0 has them all, row 77 both a course and an article.
    if (i % 7 == 0) row["courseId"] = "course-1";
    if (i % 11 == 0) row["articleId"] = "article-" + std::to_string(i);
    if (i % 13 == 0) row["authorName"] = "Абай Құнанбайұлы";
    rows.push_back(std::move(row));
  }
  AuthorProfileResponse profile;
  profile.name = QStringLiteral("Абай Құнанбайұлы");
  profile.aliases = {QStringLiteral("Абай"), QStringLiteral("Ибраһим Құнанбайұлы")};
  for (int i = 0; i < 24; ++i) {
    AuthorArticleItem item;
    // The ids run from article-0 to article-253 in steps of 11 and match the articleId of 24 rows;
    // the 22 article rows from 264 on name articles that this profile does not list.
    item.id = QStringLiteral("article-%1").arg(i * 11);
    profile.articlesAboutAuthor << item;
  }
  const std::optional<QString> country = QStringLiteral("KZ");
  for (auto _ : state) {
    QList<UploadedMediaItem> items = AuthorService::matchAuthorMedia(rows, profile, country);
    benchmark::DoNotOptimize(items);
    if (items.isEmpty()) state.SkipWithError("no media matched");
  }
}
BENCHMARK(AuthorMedia)->Unit(benchmark::kMillisecond);

}  // namespace
