/*
 * Keeps the history of what each owner has opened as one JSON object, an array per owner, and
 * works out from it which interest leads. A record call builds a small event, waits for the load,
 * then trims the current owner's array, appends the event, announces the change and queues a write
 * of the whole object. The load fills that same object once, so changing it before the load is
 * done would lose the change. The question of the leading interest is read-only: it takes the
 * books and categories of the moment and maps each record to an interest through the shelf rules
 * of HomeDiscoverySelection.
 */
#include "services/home_interest_service.h"

#include "models/record_values.h"
#include "services/home_discovery_selection.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <array>
#include <memory>
#include <utility>

namespace maralen {

// The holder that the application context keeps. As a nested type it can reach the private
// constructor, which std::make_unique could not, hence the plain new.
struct HomeInterestService::Instance {
  std::unique_ptr<HomeInterestService> service{new HomeInterestService()};
};

namespace {

using record_values::integerOf;
using record_values::member;
using record_values::textForm;

// Must equal the title in HomeDiscoverySelection::shelfTitles() letter for letter: interestOfShelf
// compares the two, and a shelf that does not match counts as literature.
const QString kPersonalDevelopmentShelf = QStringLiteral("Тұлғалық даму");

QString storageKey() {
  return QString::fromLatin1(HomeInterestService::kStorageKey);
}

std::optional<QString> textAt(const Json& entry, std::string_view key) {
  const Json* value = member(entry, key);
  return value ? textForm(*value) : std::nullopt;
}

// A record's time; none when it has none or it is not a whole number.
std::optional<qint64> timeOf(const Json& entry) {
  const Json* value = member(entry, "t");
  return value ? integerOf(*value) : std::nullopt;
}

// Only a damaged record holds a category that is not text: such a record
// says nothing about the reader and is left out.
bool hasDamagedCategory(const Json& entry) {
  // A missing key is no damage: a book without a category is recorded without "c" and "n".
  for (const std::string_view key : {std::string_view("c"), std::string_view("n")}) {
    const Json* value = member(entry, key);
    if (value && !value->is_string()) return true;
  }
  return false;
}

// Division rounding down, also below zero: floorDiv(-1, 86400000) has quotient 0 and remainder -1,
// so it gives -1. Plain division would put the last moment before the epoch and the first one
// after it in the same day 0.
qint64 floorDiv(qint64 value, qint64 by) {
  const qint64 quotient = value / by;
  return (value % by != 0 && value < 0) ? quotient - 1 : quotient;
}

// The other two shelves, Kazakh and world literature, share one interest; no shelf gives no
// interest.
std::optional<HomeInterest> interestOfShelf(const std::optional<QString>& shelf) {
  if (!shelf) return std::nullopt;
  return *shelf == kPersonalDevelopmentShelf ? HomeInterest::personalDevelopment : HomeInterest::literature;
}

}  // namespace

QString homeInterestName(HomeInterest interest) {
  switch (interest) {
    case HomeInterest::articles: return QStringLiteral("articles");
    case HomeInterest::mediaSummary: return QStringLiteral("mediaSummary");
    case HomeInterest::personalDevelopment: return QStringLiteral("personalDevelopment");
    case HomeInterest::literature: return QStringLiteral("literature");
  }
  // Reached only by a value outside the four enumerators. The switch has no default label, so a
  // compiler can warn when a new enumerator is left out.
  return QString();
}

HomeInterestService::HomeInterestService() = default;
HomeInterestService::~HomeInterestService() = default;

HomeInterestService& HomeInterestService::instance() {
  return *AppContext::current().get<Instance>().service;
}

// Only the key for later lookups changes; the records of the former owner stay in entries_ under
// their own key.
void HomeInterestService::setOwner(const QString& owner) {
  const QString trimmed = owner.trimmed();
  const QString next = trimmed.isEmpty() ? QStringLiteral("guest") : trimmed;
  if (next == owner_) return;
  owner_ = next;
  emit changed();
}

QCoro::Task<void> HomeInterestService::ensureLoaded() {
  if (!load_) {
    // The completion has to exist before load() starts, since load() copies it from load_; it also
    // marks the load as started for the next caller.
    load_.emplace();
    spawn(load(), QStringLiteral("load the home interests"));
  }
  // Waits on a copy, so the wait does not depend on the member while this coroutine is suspended.
  const Completion<void> done = *load_;
  co_await done;
}

QCoro::Task<void> HomeInterestService::load() {
  const QPointer<HomeInterestService> self(this);
  // Waiters are let go even when the service ends first.
  Completion<void> done = *load_;
  // Filled only when the stored text is a JSON object; otherwise entries_ keeps its empty object.
  // The result stays in this local until the service is known to be alive.
  std::optional<Json> fresh;
  try {
    const PrefsStore prefs = co_await PrefsStore::getInstance();
    const std::optional<QString> text = prefs.getString(storageKey());
    if (text) {
      const Json decoded = parseJsonBounded(*text);
      if (decoded.is_object()) {
        Json map = Json::object();
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
          // Keeps the shape the other methods count on, an object of arrays of objects: an owner
          // whose value is no array is dropped, and so is a list element that is no object.
          if (!it.value().is_array()) continue;
          Json list = Json::array();
          for (const Json& element : it.value())
            if (element.is_object()) list.push_back(element);
          map[it.key()] = std::move(list);
        }
        fresh = std::move(map);
      }
    }
  } catch (const std::exception& error) {
    // A damaged history is an empty one; nobody is told.
    qWarning().noquote() << "[HomeInterest] the stored interests could not be read:" << error.what();
  }
  // The service may have been destroyed during the wait for the preferences, so no member may be
  // touched before this check.
  if (!self) {
    done.complete();
    co_return;
  }
  if (fresh) entries_ = std::move(*fresh);
  // Set after a failed read too, so recording and dominant() go on with an empty history. It comes
  // before the signal because a listener that calls dominant() would otherwise get none.
  loaded_ = true;
  done.complete();
  emit changed();
}

// The category id and name are stored with the open so that classify can still place the record
// once the book is no longer in the list it is given.
void HomeInterestService::recordBook(const BookModel& book) {
  Json event = {{"k", "book"}, {"id", toStd(book.id)}};
  if (book.categoryId) event["c"] = toStd(*book.categoryId);
  if (book.category) event["n"] = toStd(book.category->name);
  record(std::move(event));
}

void HomeInterestService::recordArticle(const ArticleModel& article) {
  if (article.isStoryArticle()) return;
  record(Json{{"k", "article"}, {"id", toStd(article.id)}});
}

void HomeInterestService::recordMediaSummary(const QString& summaryId) {
  record(Json{{"k", "media"}, {"id", toStd(summaryId)}});
}

void HomeInterestService::record(Json event) {
  // The id is part of the key that counts an item once a day, so an event with a blank one is
  // dropped. The trimming is for this test only; the id is stored as it came.
  if (textAt(event, "id").value_or(QString()).trimmed().isEmpty()) return;
  spawn(recordAsync(std::move(event)), QStringLiteral("record a home interest"));
}

QCoro::Task<void> HomeInterestService::recordAsync(Json event) {
  const QPointer<HomeInterestService> self(this);
  QCoro::Task<void> loading = ensureLoaded();
  co_await loading;
  // The wait may have outlived the service; every line below uses its members.
  if (!self) co_return;
  // The owner is the one at the time of storing, not of the call.
  const std::string owner = toStd(owner_);
  const qint64 now = Clock::current().nowMs();
  const qint64 cutoff = now - kMaxAgeMs;
  // Rebuilds this owner's list without the records that are too old or have no whole-number time;
  // a record exactly at the cutoff stays. The lists of other owners are not trimmed here.
  Json list = Json::array();
  if (const auto stored = entries_.find(owner); stored != entries_.end() && stored->is_array())
    for (const Json& entry : *stored) {
      const std::optional<qint64> at = timeOf(entry);
      if (at && *at >= cutoff) list.push_back(entry);
    }
  event["t"] = now;
  list.push_back(std::move(event));
  // New events go to the end, so the front holds the earliest stored: with 301 records the range
  // to erase is the first one alone.
  if (list.size() > size_t(kMaxRecordsPerOwner)) list.erase(list.begin(), list.end() - kMaxRecordsPerOwner);
  // The map is updated before the signal and the write, so listeners and the stored text both
  // include this event.
  entries_[owner] = std::move(list);
  emit changed();
  write();
}

void HomeInterestService::write() {
  // The whole map as it is now; the queue keeps the writes in issue order.
  const QString text = QString::fromUtf8(dumpJson(entries_));
  // Captures the finished text and not the service, so a queued write needs nothing from the
  // service's members when its turn comes.
  std::function<QCoro::Task<void>()> action = [text]() -> QCoro::Task<void> {
    try {
      PrefsStore prefs = co_await PrefsStore::getInstance();
      if (!co_await prefs.setString(storageKey(), text)) qWarning() << "[HomeInterest] the interests were not stored";
    } catch (const std::exception& error) {
      qWarning().noquote() << "[HomeInterest] the interests could not be stored:" << error.what();
    }
  };
  spawn(writes_.run<void>(std::move(action)), QStringLiteral("store the home interests"));
}

std::optional<HomeInterest> HomeInterestService::classify(const Json& entry,
                                                          const QHash<QString, const BookModel*>& books,
                                                          const QList<BookCategory>& categories) {
  const QString kind = textAt(entry, "k").value_or(QString());
  if (kind == u"article") return HomeInterest::articles;
  if (kind == u"media") return HomeInterest::mediaSummary;
  if (kind != u"book" || hasDamagedCategory(entry)) return std::nullopt;
  // The id and the name of the category fall back separately: a listed book with an id but no
  // category object uses its own id together with the recorded name.
  const BookModel* book = books.value(textAt(entry, "id").value_or(QString()), nullptr);
  std::optional<QString> categoryId = book ? book->categoryId : std::nullopt;
  if (!categoryId) categoryId = textAt(entry, "c");
  std::optional<QString> categoryName = book && book->category ? std::optional(book->category->name) : std::nullopt;
  if (!categoryName) categoryName = textAt(entry, "n");
  return interestOfShelf(HomeDiscoverySelection::sectionFor(categories, categoryId, categoryName));
}

std::optional<HomeInterest> HomeInterestService::dominant(const QList<BookModel>& books,
                                                          const QList<BookCategory>& categories) const {
  if (!loaded_) return std::nullopt;
  const auto stored = entries_.find(toStd(owner_));
  if (stored == entries_.end()) return std::nullopt;
  return dominantOf(*stored, books, categories, Clock::current().nowMs());
}

std::optional<HomeInterest> HomeInterestService::dominantOf(const Json& records, const QList<BookModel>& books,
                                                            const QList<BookCategory>& categories, qint64 nowMs) {
  if (!records.is_array() || records.empty()) return std::nullopt;
  const qint64 cutoff = nowMs - kMaxAgeMs;

  QHash<QString, const BookModel*> byId;
  byId.reserve(books.size());
  // The hash points into the caller's list, which must stay unchanged during the call. Of two
  // books with the same id the later one wins.
  for (const BookModel& book : books) byId.insert(book.id, &book);

  // sectionFor's answer with each shelf's categories worked out once per
  // call and each recorded name matched once: the view asks on every change.
  const QStringList& titles = HomeDiscoverySelection::shelfTitles();
  // Runs parallel to `titles`: the set at index i holds the category ids of the shelf at index i.
  QList<QSet<QString>> shelfIds;
  for (const QString& title : titles) {
    QSet<QString> ids;
    for (const BookCategory& category : HomeDiscoverySelection::categoriesFor(title, categories))
      ids.insert(category.id);
    shelfIds << ids;
  }
  QHash<QString, qsizetype> shelfOfName;  // -1: no shelf by name
  const auto shelfOf = [&](const std::optional<QString>& c, const std::optional<QString>& n) -> std::optional<QString> {
    qsizetype byName = -1;
    if (n) {
      const auto known = shelfOfName.constFind(*n);
      if (known != shelfOfName.constEnd()) {
        byName = *known;
      } else {
        for (qsizetype i = 0; i < titles.size() && byName < 0; ++i)
          if (HomeDiscoverySelection::matchesCategory(titles.at(i), *n)) byName = i;
        // A name that fits no shelf is remembered as -1, so it is not matched again either.
        shelfOfName.insert(*n, byName);
      }
    }
    // Shelf order decides before the kind of match: if the id belongs to shelf 0 and the name to
    // shelf 1, the answer is shelf 0.
    for (qsizetype i = 0; i < titles.size(); ++i) {
      if (byName == i) return titles.at(i);
      if (c && shelfIds.at(i).contains(*c)) return titles.at(i);
    }
    return std::nullopt;
  };

  std::array<int, 4> counts{};
  QSet<QString> counted;
  for (const Json& entry : records) {
    if (!entry.is_object()) continue;
    // A record without a usable time counts as time 0, which lies before the cutoff for any
    // present-day clock.
    const qint64 at = timeOf(entry).value_or(0);
    if (at < cutoff) continue;
    std::optional<HomeInterest> interest;
    if (textAt(entry, "k") == std::optional<QString>(QStringLiteral("book"))) {
      if (hasDamagedCategory(entry)) continue;
      const BookModel* book = byId.value(textAt(entry, "id").value_or(QString()), nullptr);
      const std::optional<QString> c = book && book->categoryId ? book->categoryId : textAt(entry, "c");
      const std::optional<QString> n =
          book && book->category ? std::optional(book->category->name) : textAt(entry, "n");
      interest = interestOfShelf(shelfOf(c, n));
    } else {
      // The kind is not "book" here, so classify answers from the kind alone; a missing or unknown
      // kind gives none.
      interest = classify(entry, byId, categories);
    }
    if (!interest) continue;
    // Opening "b7" at 1714608000000 gives day 19845 and, for literature, the key
    // "literature:b7:19845". A second open that day makes the same key and is skipped; one on the
    // next day counts again. Days change at midnight UTC, not local time.
    const QString key = homeInterestName(*interest) + u':' + textAt(entry, "id").value_or(QString()) + u':' +
                        QString::number(floorDiv(at, kDayMs));
    if (counted.contains(key)) continue;
    counted.insert(key);
    // The enumerator's value is the index, so `counts` needs one place per enumerator and the
    // values must run from 0 without gaps.
    ++counts[size_t(*interest)];
  }

  // A higher count clears an earlier tie: 3, 3, 5, 0 gives the third interest, while 3, 5, 5, 0
  // ends tied and gives none.
  int best = -1;
  int bestCount = 0;
  bool tied = false;
  for (int i = 0; i < int(counts.size()); ++i) {
    if (counts[size_t(i)] > bestCount) {
      best = i;
      bestCount = counts[size_t(i)];
      tied = false;
    } else if (counts[size_t(i)] == bestCount && bestCount > 0) {
      tied = true;
    }
  }
  if (best < 0 || bestCount < kDominantMinimum || tied) return std::nullopt;
  return HomeInterest(best);
}

}  // namespace maralen
