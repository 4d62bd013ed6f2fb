/*
 * Prepares books, articles and courses for text search and answers queries with five ranked lists,
 * one for each kind of result. Preparation turns each item into a display entry, a set of ranking
 * texts and a matching item; the matching items then go into a text index. A search asks the index
 * which positions match, ranks those items by their prepared texts, and copies their entries into
 * the list of their kind. Positions in the index and in the prepared items must agree, so both are
 * filled together, in one order, and left unchanged afterwards.
 */
#include "controllers/home/home_search_results.h"

#include "models/record_values.h"
#include "storage/worker_job.h"
#include "text/search_text_matcher.h"
#include "utils/clock.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace maralen {
namespace home_search {
namespace {

constexpr qsizetype kShortenLimit = 140;

// Treats blank text as absent, but hands back present text untrimmed; a caller that needs it
// trimmed must do so itself.
std::optional<QString> present(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  return text;
}

// Midnight is taken in the clock's time zone, so the instant shifts with that zone.
qint64 firstOfJanuary2000() {
  return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Clock::current().timeZone()).toMSecsSinceEpoch();
}

// Being stable, the sort leaves items with the same order index in the order they came.
template <typename List>
void sortByOrder(List& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.orderIndex < b.orderIndex; });
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a title. The empty
// return covers values outside the enum.
QString sectionTitle(SearchKind kind) {
  switch (kind) {
    case SearchKind::Book: return QStringLiteral("Кітаптар");
    case SearchKind::CurrentAffairs: return QStringLiteral("Ағымдағы істер");
    case SearchKind::Article: return QStringLiteral("Мақалалар");
    case SearchKind::VideoCourse: return QStringLiteral("Видео");
    case SearchKind::AudioCourse: return QStringLiteral("Аудио");
  }
  return {};
}

QString kindLabel(SearchKind kind) {
  switch (kind) {
    case SearchKind::Book: return QStringLiteral("Кітап");
    case SearchKind::CurrentAffairs: return QStringLiteral("Ағымдағы іс");
    case SearchKind::Article: return QStringLiteral("Мақала");
    case SearchKind::VideoCourse: return QStringLiteral("Видео");
    case SearchKind::AudioCourse: return QStringLiteral("Аудио");
  }
  return {};
}

// Colours are written as 0xAARRGGBB, so the leading FF makes each one opaque.
QRgb accent(SearchKind kind) {
  switch (kind) {
    case SearchKind::Book: return 0xFF2F654B;
    case SearchKind::CurrentAffairs: return 0xFFEA580C;
    case SearchKind::Article: return 0xFF3B715C;
    case SearchKind::VideoCourse: return 0xFF6E718E;
    case SearchKind::AudioCourse: return 0xFFE6A23C;
  }
  return 0xFF2F654B;
}

// One unit is kept back for the ellipsis: a text of 200 units becomes at most 139 plus 1, so the
// result never exceeds the limit. Text of exactly 140 is returned whole.
std::optional<QString> shorten(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (trimmed.length() <= kShortenLimit) return trimmed;
  QString head = trimmed.left(kShortenLimit - 1);
  while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
  return head + QChar(0x2026);
}

QString joinMeta(const QList<std::optional<QString>>& parts) {
  QStringList kept;
  for (const std::optional<QString>& part : parts)
    if (part && !part->trimmed().isEmpty()) kept << part->trimmed();
  return kept.join(QStringLiteral(" • "));
}

// The choice is made by presence alone, before parsing. An updatedAt that does not parse therefore
// leads straight to the fallback date, without trying publishedAt.
qint64 articleTimestamp(const ArticleModel& article) {
  const std::optional<QString>& chosen =
      article.updatedAt ? article.updatedAt : (article.publishedAt ? article.publishedAt : article.createdAt);
  if (chosen)
    if (const std::optional<RecordDateTime> at = RecordDateTime::parseIso(chosen->trimmed()))
      return at->millisSinceEpoch();
  return firstOfJanuary2000();
}

qint64 courseTimestamp(const Course& course) {
  if (course.updatedAt) return course.updatedAt->millisSinceEpoch();
  if (course.createdAt) return course.createdAt->millisSinceEpoch();
  return firstOfJanuary2000();
}

qint64 bookTimestamp(const BookModel& book) {
  return book_json::createdDateMillis(book.createdAt, std::nullopt, book.updatedAt);
}

// Works on copies, so the course keeps its own order. With stand-alone contents at 2 and 1 and one
// section holding 1 and 2, the result is stand-alone 1, 2, then the section's 1, 2; order indexes
// are not compared across groups.
QList<CourseContent> flattenContents(const Course& course) {
  QList<CourseContent> out;
  QList<CourseContent> standalone = course.standaloneContents.value_or(QList<CourseContent>());
  sortByOrder(standalone);
  out << standalone;
  QList<CourseSection> sections = course.sections.value_or(QList<CourseSection>());
  sortByOrder(sections);
  for (const CourseSection& section : sections) {
    QList<CourseContent> contents = section.contents.value_or(QList<CourseContent>());
    sortByOrder(contents);
    out << contents;
  }
  // Unpublished contents are dropped here for all groups at once, so the functions built on this
  // list do not see them either.
  out.removeIf([](const CourseContent& content) { return !content.isPublished; });
  return out;
}

QList<CourseContent> playableContents(const Course& course) {
  QList<CourseContent> out = flattenContents(course);
  out.removeIf([](const CourseContent& content) { return !content.isPlayable(); });
  return out;
}

// Only published contents are looked at, so an unpublished audio lesson does not make a course
// count as having audio.
bool courseHasContentType(const Course& course, const QString& type) {
  const QString wanted = type.trimmed().toLower();
  const QList<CourseContent> contents = flattenContents(course);
  return std::any_of(contents.begin(), contents.end(),
                     [&](const CourseContent& content) { return content.contentType.trimmed().toLower() == wanted; });
}

// Guesses from the course's texts alone. A hint counts wherever it occurs in the normalized text,
// even inside a longer word.
bool looksLikeAudio(const Course& course) {
  static const QStringList hints = {
      QStringLiteral("audio"),   QStringLiteral("podcast"), QStringLiteral("radio"), QStringLiteral("voice"),
      QStringLiteral("дыбыс"),   QStringLiteral("аудио"),   QStringLiteral("ән"),    QStringLiteral("күй"),
      QStringLiteral("подкаст"), QStringLiteral("song"),    QStringLiteral("music"), QStringLiteral("melody"),
  };
  const QString text = SearchTextMatcher::normalize(
      SearchTextMatcher::joinPresent({course.title, course.categoryName, course.description, course.shortDescription}));
  return std::any_of(hints.begin(), hints.end(), [&](const QString& hint) { return text.contains(hint); });
}

// Real contents outweigh the wording. A course with both audio and video counts as audio, one with
// video but no audio never does, and the text hints decide only when neither type is published.
bool isAudioCourse(const Course& course) {
  if (courseHasContentType(course, QStringLiteral("audio"))) return true;
  if (courseHasContentType(course, QStringLiteral("video"))) return false;
  return looksLikeAudio(course);
}

// Rank 1 from last year goes before rank 2 from today; the date matters only between equal ranks,
// and the title only between equal dates. Keys equal in all three give false both ways, as a sort
// comparison must.
bool compareTextMatch(const RankKey& a, const RankKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.date != b.date) return a.date > b.date;
  return a.loweredTitle < b.loweredTitle;
}

}  // namespace home_search

int SearchResults::total() const {
  int n = 0;
  for (const QList<SearchEntry>& list : lists) n += int(list.size());
  return n;
}

// The delegated constructor fills the matching items, which then move into the index. Their
// positions carry over, and the leftover vector is cleared because a moved-from one has no
// guaranteed contents.
HomeSearchCorpus::HomeSearchCorpus(QList<BookModel> books, QList<ArticleModel> articles, QList<Course> courses)
    : HomeSearchCorpus(std::move(books), std::move(articles), std::move(courses), NoIndex{}) {
  index_ = std::make_shared<SearchTextIndex>(std::move(matchItems_));
  matchItems_.clear();
}

// Leaves the index unset, so a caller must install one before searching; until then a search finds
// nothing. Books, articles and courses are added in that order, each giving one matching item and
// one prepared item.
HomeSearchCorpus::HomeSearchCorpus(QList<BookModel> books, QList<ArticleModel> articles, QList<Course> courses, NoIndex)
    : books_(std::move(books)), articles_(std::move(articles)), courses_(std::move(courses)) {
  using home_search::present;
  const std::size_t total = std::size_t(books_.size() + articles_.size() + courses_.size());
  matchItems_.reserve(total);
  prepared_.reserve(total);
  for (qsizetype i = 0; i < books_.size(); ++i) {
    const BookModel& book = books_.at(i);
    const std::optional<QString> categoryName =
        book.category ? std::optional<QString>(book.category->name) : std::nullopt;
    SearchEntry entry;
    entry.kind = SearchKind::Book;
    // The position within the books alone, not within the whole corpus. Articles and courses count
    // from 0 again in their own lists.
    entry.source = i;
    entry.title = book.title;
    entry.description = home_search::shorten(book.description);
    entry.meta = home_search::joinMeta({book.author, categoryName});
    if (const QString url = book.getValidThumbnailUrl(); !url.isEmpty()) entry.imageUrl = url;
    if (book.isDownloaded) entry.badge = QStringLiteral("Офлайн");
    add({book.title, {book.author, book.description, categoryName, book.categoryId, book.slug}}, book.title,
        {book.author, book.description}, home_search::bookTimestamp(book), std::move(entry));
  }
  for (qsizetype i = 0; i < articles_.size(); ++i) {
    const ArticleModel& article = articles_.at(i);
    const bool current = article.belongsToArticleFamily(QStringLiteral("current_affairs"));
    const std::optional<QString> summary = article.displaySummary();
    QList<std::optional<QString>> fields = {summary, article.author, article.categoryName, article.articleType};
    for (const ArticleCategorySlimModel& category : article.categories) fields << category.name << category.slug;
    // Added to the matching fields so that searching for the section's name also finds these
    // articles.
    if (current) fields << QStringLiteral("ағымдағы істер");
    SearchEntry entry;
    entry.kind = current ? SearchKind::CurrentAffairs : SearchKind::Article;
    entry.source = i;
    entry.title = article.displayTitle();
    entry.description = home_search::shorten(summary);
    entry.meta = home_search::joinMeta({article.author, article.categoryName});
    if (const QString url = article.getValidThumbnailUrl(); !url.isEmpty()) entry.imageUrl = url;
    add({article.title, fields}, entry.title, {summary, article.author, article.categoryName},
        home_search::articleTimestamp(article), std::move(entry));
  }
  for (qsizetype i = 0; i < courses_.size(); ++i) {
    const Course& course = courses_.at(i);
    const bool audio = home_search::isAudioCourse(course);
    SearchEntry entry;
    entry.kind = audio ? SearchKind::AudioCourse : SearchKind::VideoCourse;
    entry.source = i;
    entry.title = course.title;
    // A blank short description gives way to the full one, and a blank full one ends up as no
    // description at all.
    entry.description =
        home_search::shorten(present(course.shortDescription) ? course.shortDescription : course.description);
    std::optional<QString> lessons;
    // A missing, zero or negative count leaves the part out of the meta line; 12 gives "12 бөлім".
    if (course.lessonCount && *course.lessonCount > 0)
      lessons = QString::number(*course.lessonCount) + QStringLiteral(" бөлім");
    entry.meta = home_search::joinMeta({course.instructorName, course.categoryName, lessons});
    const std::optional<QString> picture =
        present(course.thumbnailUrl) ? course.thumbnailUrl : present(course.coverUrl);
    if (picture) entry.imageUrl = picture->trimmed();
    QList<std::optional<QString>> fields = {course.description, course.shortDescription, course.categoryName,
                                            course.instructorName};
    // The kind's name in Kazakh and English joins the matching fields only. It can bring a course
    // into the results but is not among the extras it is ranked by.
    if (audio)
      fields << QStringLiteral("аудио") << QStringLiteral("audio");
    else
      fields << QStringLiteral("видео") << QStringLiteral("video");
    add({course.title, fields}, course.title, {course.description, course.shortDescription, course.categoryName},
        home_search::courseTimestamp(course), std::move(entry));
  }
}

// Works in two awaited steps: first the entries and ranking texts, then the index over the
// matching items. The caller receives the corpus only after the index is in place, so it never
// meets a half-built one.
QCoro::Task<std::shared_ptr<HomeSearchCorpus>> HomeSearchCorpus::build(QList<BookModel> books,
                                                                       QList<ArticleModel> articles,
                                                                       QList<Course> courses) {
  auto making = runOnWorker<std::shared_ptr<HomeSearchCorpus>>(
      nullptr,
      std::function<std::shared_ptr<HomeSearchCorpus>()>(
          [books = std::move(books), articles = std::move(articles), courses = std::move(courses)]() {
            // The constructor is private, which std::make_shared could not reach, so the object is
            // created with new here.
            return std::shared_ptr<HomeSearchCorpus>(new HomeSearchCorpus(books, articles, courses, NoIndex{}));
          }));
  std::shared_ptr<HomeSearchCorpus> corpus = co_await making;
  auto indexing = SearchTextIndex::build(std::move(corpus->matchItems_));
  corpus->matchItems_.clear();
  corpus->index_ = co_await indexing;
  co_return corpus;
}

// Appends to both vectors in one call, which is what keeps their positions equal. The text
// variants are computed here once, so that a search need not convert them again.
void HomeSearchCorpus::add(SearchTextIndex::Item match, const QString& rankTitle,
                           const QList<std::optional<QString>>& extras, qint64 date, SearchEntry entry) {
  Prepared prepared;
  // Kind and source are copied out before the entry is moved away below.
  prepared.kind = entry.kind;
  prepared.source = entry.source;
  prepared.date = date;
  prepared.loweredTitle = rankTitle.toLower();
  const QString others = SearchTextMatcher::joinPresent(extras);
  prepared.titleVariants = SearchTextMatcher::computeVariants(rankTitle);
  prepared.extraVariants = SearchTextMatcher::computeVariants(others);
  prepared.bothVariants = SearchTextMatcher::computeVariants(rankTitle + u' ' + others);
  prepared.entry = std::move(entry);
  prepared_.push_back(std::move(prepared));
  matchItems_.push_back(std::move(match));
}

// A blank query, or one that yields no tokens, returns empty lists but still carries the trimmed
// query.
SearchResults HomeSearchCorpus::search(const QString& query) {
  SearchResults results;
  results.query = query.trimmed();
  if (results.query.isEmpty() || !index_) return results;
  const SearchTextMatcher::TokenLists tokens = SearchTextMatcher::queryTokens(results.query);
  if (tokens.isEmpty()) return results;
  struct Ranked {
    home_search::RankKey key;
    // Points into the prepared items, which do not change after construction, so sorting moves
    // small records instead of whole entries.
    const Prepared* item;
  };
  std::array<std::vector<Ranked>, kSearchKindCount> ranked;
  // Each match is a position in the order the items were added, and so fits the prepared items
  // directly.
  for (const qsizetype at : index_->filter(results.query)) {
    const Prepared& item = prepared_[std::size_t(at)];
    const int rank = SearchTextMatcher::rankTokens(tokens, item.titleVariants, item.extraVariants, item.bothVariants);
    // The kind's enum value picks the list, so the enum must keep running from 0 and the kind
    // count must grow with it.
    ranked[std::size_t(item.kind)].push_back({{rank, item.date, item.loweredTitle}, &item});
  }
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    // This sort is not stable, so matches equal in rank, date and title may come in either order.
    std::sort(ranked[k].begin(), ranked[k].end(),
              [](const Ranked& a, const Ranked& b) { return home_search::compareTextMatch(a.key, b.key); });
    QList<SearchEntry>& list = results.lists[k];
    list.reserve(qsizetype(ranked[k].size()));
    for (const Ranked& r : ranked[k]) list << r.item->entry;
  }
  return results;
}

}  // namespace maralen
