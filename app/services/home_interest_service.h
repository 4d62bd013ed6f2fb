#pragma once

#include "models/article_model.h"
#include "models/book_category.h"
#include "models/book_model.h"
#include "storage/serial_queue.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The kind of reading a reader leans to.
enum class HomeInterest { articles, mediaSummary, personalDevelopment, literature };

// "articles", "mediaSummary", "personalDevelopment", "literature".
QString homeInterestName(HomeInterest interest);

// The reader's local history of opened books, articles and book summaries,
// one list per owner (an account key, or "guest"), from which the discovery
// feed learns which kind of reading leads. It lives on this machine only,
// in one preference value shared by all owners.
//
// One per application context, on the UI thread. Recording returns at once;
// the work waits for the one load of the stored history, so a load never
// overwrites what was recorded before it finished. Every write of the
// stored value runs through one queue in the order the writes were issued,
// so the last one issued holds every event recorded before it.
class HomeInterestService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kStorageKey = "home.interest.v1";
  static constexpr int kMaxRecordsPerOwner = 300;
  static constexpr qint64 kMaxAgeMs = 5'184'000'000;  // 60 days
  static constexpr qint64 kDayMs = 86'400'000;
  static constexpr int kDominantMinimum = 3;

  static HomeInterestService& instance();
  ~HomeInterestService() override;
  HomeInterestService(const HomeInterestService&) = delete;
  HomeInterestService& operator=(const HomeInterestService&) = delete;

  const QString& owner() const { return owner_; }
  // A blank owner is "guest"; a change notifies.
  void setOwner(const QString& owner);

  // The one load of the stored history: started by the first call, shared
  // by every later one. It never fails.
  QCoro::Task<void> ensureLoaded();
  bool isLoaded() const { return loaded_; }

  void recordBook(const BookModel& book);
  // Stories are not recorded.
  void recordArticle(const ArticleModel& article);
  // `summaryId` is "course_<id>" or "upload_<id>".
  void recordMediaSummary(const QString& summaryId);

  // The interest that clearly leads the current owner's last 60 days: each
  // item counted once a day per interest, at least 3 counts and no tie.
  // None before the load has finished.
  std::optional<HomeInterest> dominant(const QList<BookModel>& books, const QList<BookCategory>& categories) const;

  // The dominant interest of one owner's records at `nowMs`.
  static std::optional<HomeInterest> dominantOf(const Json& records, const QList<BookModel>& books,
                                                const QList<BookCategory>& categories, qint64 nowMs);

  // Every owner's records as stored: an object of arrays.
  const Json& entries() const { return entries_; }

  // The interest one record stands for: articles and book summaries by
  // kind, books by the shelf of their category (the current book's, else
  // the one recorded with the open). A book record whose recorded category
  // is not text is damaged and stands for none; so does one without a
  // whole-number time, in the dominant interest.
  static std::optional<HomeInterest> classify(const Json& entry, const QHash<QString, const BookModel*>& books,
                                              const QList<BookCategory>& categories);

 signals:
  // After the load, an owner change and every recorded event.
  void changed();

 private:
  HomeInterestService();
  struct Instance;

  void record(Json event);
  QCoro::Task<void> recordAsync(Json event);
  QCoro::Task<void> load();
  void write();

  QString owner_ = QStringLiteral("guest");
  Json entries_ = Json::object();
  std::optional<Completion<void>> load_;
  bool loaded_ = false;
  SerialQueue writes_;
};

}  // namespace maralen
