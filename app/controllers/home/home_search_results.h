#pragma once

#include "models/article_model.h"
#include "models/book_model.h"
#include "models/course_model.h"
#include "text/search_text_index.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

// The five kinds of result, in the order their sections are shown.
enum class SearchKind { Book, CurrentAffairs, Article, VideoCourse, AudioCourse };
inline constexpr int kSearchKindCount = 5;

// One drawn result: its texts and what it opens (the item at `source` of
// the corpus list of its kind: books, articles or courses).
struct SearchEntry {
  SearchKind kind = SearchKind::Book;
  qsizetype source = -1;
  QString title;
  std::optional<QString> description;
  // The present facts joined by " • "; may be empty.
  QString meta;
  std::optional<QString> imageUrl;
  std::optional<QString> badge;
};

// The five ranked lists for one query.
struct SearchResults {
  QString query;  // trimmed
  std::array<QList<SearchEntry>, kSearchKindCount> lists;
  const QList<SearchEntry>& of(SearchKind kind) const { return lists[std::size_t(kind)]; }
  int total() const;
};

namespace home_search {

QString sectionTitle(SearchKind kind);
QString kindLabel(SearchKind kind);
QRgb accent(SearchKind kind);

// Trimmed; none when empty; past 140 UTF-16 units the first 139 without
// their trailing blanks and "…".
std::optional<QString> shorten(const std::optional<QString>& text);
// The parts that hold something, joined by " • ".
QString joinMeta(const QList<std::optional<QString>>& parts);
// Milliseconds of the first present of the update, publication and
// creation times; 1 January 2000 (local) when none is present or the one
// chosen does not read.
qint64 articleTimestamp(const ArticleModel& article);
qint64 courseTimestamp(const Course& course);
qint64 bookTimestamp(const BookModel& book);

// Published contents in course order: the stand-alone ones by order
// index, then each section (by order index) with its own by order index.
QList<CourseContent> flattenContents(const Course& course);
QList<CourseContent> playableContents(const Course& course);
bool courseHasContentType(const Course& course, const QString& type);
bool looksLikeAudio(const Course& course);
bool isAudioCourse(const Course& course);

// The order of two matches: lower rank, then later date, then the
// lower-cased titles by code unit. True when a goes first.
struct RankKey {
  int rank = 6;
  qint64 date = 0;
  QString loweredTitle;
};
bool compareTextMatch(const RankKey& a, const RankKey& b);

}  // namespace home_search

// The corpus made ready for searching at every keystroke: each item's
// matching texts and ranking texts converted once, its entry texts, date
// and kind decided once. Holds its own copy of the corpus lists, so the
// entries' sources stay valid while a newer corpus is prepared. Building
// one is pure work and may run on any thread; searching belongs to one
// thread at a time.
class HomeSearchCorpus {
 public:
  // Prepared on the calling thread (the matching texts on their first
  // search).
  HomeSearchCorpus(QList<BookModel> books, QList<ArticleModel> articles, QList<Course> courses);
  // Prepared wholly on workers while the caller's thread goes on.
  static QCoro::Task<std::shared_ptr<HomeSearchCorpus>> build(QList<BookModel> books, QList<ArticleModel> articles,
                                                              QList<Course> courses);
  qsizetype size() const { return qsizetype(prepared_.size()); }

  const QList<BookModel>& books() const { return books_; }
  const QList<ArticleModel>& articles() const { return articles_; }
  const QList<Course>& courses() const { return courses_; }

  // The five lists for `query` (trimmed here); all empty for a blank one.
  SearchResults search(const QString& query);

 private:
  struct Prepared {
    SearchKind kind;
    qsizetype source;
    SearchEntry entry;
    qint64 date = 0;
    QString loweredTitle;
    QStringList titleVariants, extraVariants, bothVariants;
  };
  struct NoIndex {};
  HomeSearchCorpus(QList<BookModel> books, QList<ArticleModel> articles, QList<Course> courses, NoIndex);
  void add(SearchTextIndex::Item match, const QString& rankTitle, const QList<std::optional<QString>>& extras,
           qint64 date, SearchEntry entry);

  QList<BookModel> books_;
  QList<ArticleModel> articles_;
  QList<Course> courses_;
  std::vector<SearchTextIndex::Item> matchItems_;
  std::vector<Prepared> prepared_;
  std::shared_ptr<SearchTextIndex> index_;
};

}  // namespace maralen
