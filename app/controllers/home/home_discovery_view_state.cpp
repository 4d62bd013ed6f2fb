/*
 * Decides which item ids each section of the home feed shows and turns them into records when the
 * feed asks. New inputs, a turn, a change of interest and the end of the restore lead to
 * selectMissing(), which brings the id pools up to date, tops up current_, stores the record if
 * something changed and asks for the day's reasons. Ids on show move from current_ to previous_ at
 * a turn, and previous_ is handed to the ordering of the next choice. Nothing is selected before
 * start() has run and the stored record has been read or has failed to load.
 */
#include "controllers/home/home_discovery_view_state.h"

#include "services/home_discovery_selection.h"
#include "storage/prefs_store.h"
#include "storage/serial_queue.h"
#include "utils/app_context.h"
#include "utils/bounded_json.h"
#include "utils/json.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

namespace maralen {

// These five texts are also the key names inside the stored record, so changing one makes the list
// stored under the old text go unread.
const QString HomeDiscoveryViewState::kMediaKey = QStringLiteral("Кітапбаян");
const QString HomeDiscoveryViewState::kDailyKey = QStringLiteral("daily");
const QString HomeDiscoveryViewState::kArticlesKey = QStringLiteral("Мақалалар");
const QString HomeDiscoveryViewState::kStoriesKey = QStringLiteral("Әңгімелер");
const QString HomeDiscoveryViewState::kPersonalShelf = QStringLiteral("Тұлғалық даму");

const QString HomeDiscoveryViewState::kHeaderSection = QStringLiteral("header");
const QString HomeDiscoveryViewState::kMediaSection = QStringLiteral("media");
const QString HomeDiscoveryViewState::kContinueSection = QStringLiteral("continue");
const QString HomeDiscoveryViewState::kArticlesSection = QStringLiteral("articles");
const QString HomeDiscoveryViewState::kStoriesSection = QStringLiteral("stories");
const QString HomeDiscoveryViewState::kFooterSection = QStringLiteral("footer");

namespace {

// Asked of the day's order alone. The book already picked for the day is put ahead of it, so the
// candidate list can be one longer.
constexpr int kDailyCandidates = 16;

// The one chain of writes of the stored selection in the application.
struct SelectionWrites {
  std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>();
};

QString bookId(const BookModel& book) {
  return book.id;
}

QString articleId(const ArticleModel& article) {
  return article.id;
}

}  // namespace

// Takes the inputs and the time but loads, connects and schedules nothing; that waits for start().
// clock_ is afterwards moved only by rotate(), so top-ups between two turns are ordered for the
// same moment.
HomeDiscoveryViewState::HomeDiscoveryViewState(HomeDiscoveryInputs inputs, std::unique_ptr<DailyDiscoveryService> daily,
                                               QObject* parent)
    : ScreenState(parent),
      inputs_(std::move(inputs)),
      daily_(daily ? std::move(daily) : std::make_unique<DailyDiscoveryService>()),
      clock_(Clock::current().nowLocal()) {}

HomeDiscoveryViewState::~HomeDiscoveryViewState() {
  // Called here because, once the base destructor runs, a virtual call no longer reaches this
  // class's onDispose().
  dispose();
}

void HomeDiscoveryViewState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  indexBooks();
  HomeInterestService& interests = HomeInterestService::instance();
  interestConnection_ =
      connect(&interests, &HomeInterestService::changed, this, &HomeDiscoveryViewState::onInterestChanged);
  // The signal is connected before the load begins, so a change announced during the load is not
  // missed.
  run(interests.ensureLoaded(), QStringLiteral("home interests"));
  // Must come before restore(): the selection made at its end takes its section sizes and the
  // day's pool from dominant_.
  updateInterest();
  restore();
  scheduleRotation();
}

void HomeDiscoveryViewState::setInputs(HomeDiscoveryInputs inputs) {
  if (isDisposed()) return;
  // `old` keeps the former lists alive until the comparisons below are done, so a new list cannot
  // sit at a freed list's address and pass for the same one.
  const HomeDiscoveryInputs old = std::exchange(inputs_, std::move(inputs));
  // Before start() the inputs are only kept; start() indexes them and works out the interest.
  if (!started_) return;
  const bool ownerChanged = old.ownerKey != inputs_.ownerKey;
  if (ownerChanged) {
    // The day's reasons are loaded again for the new owner.
    dailyCopy_ = DailyDiscoveryCopy{};
    // Besides allowing a new request, this makes a load still under way for the former owner fail
    // the key check in runDailyCopy(), so its result is dropped.
    dailyCopyKey_.reset();
  }
  const bool booksChanged = old.books != inputs_.books;
  if (booksChanged) indexBooks();
  bool interestChanged = false;
  if (booksChanged || old.categories != inputs_.categories || ownerChanged) interestChanged = updateInterest();
  // rotate() selects and emits changed() itself, so going on would do both twice.
  if (old.rotationTick != inputs_.rotationTick) {
    rotate();
    return;
  }
  // Only inputs that can alter the selection count here. Progress, loading flags and
  // continue-reading entries still reach the feed through changed() below, without a selection
  // pass.
  const bool same = !booksChanged && old.categories == inputs_.categories && !interestChanged && !ownerChanged &&
                    old.mediaSummaries == inputs_.mediaSummaries && old.articles == inputs_.articles &&
                    old.stories == inputs_.stories && old.recommendedBookIds == inputs_.recommendedBookIds &&
                    old.recommendedArticleIds == inputs_.recommendedArticleIds &&
                    old.recommendedMediaIds == inputs_.recommendedMediaIds;
  if (restored_ && !same) selectMissing();
  emit changed();
}

// Pulls may overlap, so they are counted: with two at once the count goes 1, 2, 1, 0, and
// refreshingChanged is emitted only on reaching 1 going up and 0 coming down. The lifetime is
// looked at again after the wait because the state may have ended meanwhile.
QCoro::Task<void> HomeDiscoveryViewState::refresh() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  rotate();
  if (++refreshing_ == 1) emit refreshingChanged(true);
  QCoro::Task<void> waiting = awaitRefresh();
  co_await waiting;
  if (!alive) co_return;
  if (--refreshing_ == 0) emit refreshingChanged(false);
}

QCoro::Task<void> HomeDiscoveryViewState::awaitRefresh() {
  // A copy, since setInputs() may replace inputs_ during the wait and destroy the closure whose
  // captures the running coroutine may still use.
  const std::function<QCoro::Task<void>()> onRefresh = inputs_.onRefresh;
  if (!onRefresh) co_return;
  try {
    QCoro::Task<void> refreshing = onRefresh();
    co_await refreshing;
  } catch (...) {
    // The cycle reports its own failures; the indicator must still go.
    qDebug().noquote() << QStringLiteral("[Home] the discovery refresh failed");
  }
}

// Before the restore a turn still moves the clock and the counter, but leaves the choosing to
// restoreAsync().
void HomeDiscoveryViewState::rotate() {
  if (isDisposed()) return;
  clock_ = Clock::current().nowLocal();
  ++rotation_;
  updateInterest();
  // Merged key by key, so a key with no current ids keeps the older ones it had in previous_.
  for (auto it = current_.cbegin(); it != current_.cend(); ++it) previous_.insert(it.key(), it.value());
  // With nothing left to keep, the next pass fills each section from the order alone.
  current_.clear();
  if (restored_) selectMissing();
  // Restarts the countdown, so the next timed turn comes three hours after the latest one, whether
  // that was a pull, a tick or the timer.
  scheduleRotation();
  emit changed();
}

// Cancels first so that at most one turn is pending. The timer fires once; the chain goes on
// because rotate() calls this method again.
void HomeDiscoveryViewState::scheduleRotation() {
  rotationTimer_.cancel();
  const QPointer<HomeDiscoveryViewState> self(this);
  rotationTimer_.start(kRotationMs, [self] {
    if (!self || self->isDisposed()) return;
    self->rotate();
    // The rotation does not wait for the refresh it starts.
    if (self->inputs_.onRefresh) self->run(self->awaitRefresh(), QStringLiteral("discovery refresh"));
  });
}

void HomeDiscoveryViewState::indexBooks() {
  // Positions only: copying every book record would cost more than the
  // whole selection.
  const QList<BookModel>& books = *inputs_.books;
  QHash<QString, qsizetype> positions;
  positions.reserve(books.size());
  // A repeated id ends with its last position, while the id pools list it once, at its first
  // place.
  for (qsizetype i = 0; i < books.size(); ++i) positions.insert(books.at(i).id, i);
  bookPositions_ = std::move(positions);
  // The positions hold only for this very list, so the two are replaced together and selected()
  // reads through indexedBooks_, not through inputs_.
  indexedBooks_ = inputs_.books;
  booksIndex_.reset();
}

// The returned reference is good only until the next indexBooks(), which drops the copy.
const QHash<QString, BookModel>& HomeDiscoveryViewState::booksIndex() const {
  if (!booksIndex_) {
    QHash<QString, BookModel> index;
    index.reserve(bookPositions_.size());
    for (auto it = bookPositions_.cbegin(); it != bookPositions_.cend(); ++it)
      index.insert(it.key(), indexedBooks_->at(*it));
    booksIndex_ = std::move(index);
  }
  return *booksIndex_;
}

// Returns whether the leading interest differs from the one held. No interest is a value too, so
// gaining or losing one counts as a change.
bool HomeDiscoveryViewState::updateInterest() {
  const std::optional<HomeInterest> now = HomeInterestService::instance().dominant(*inputs_.books, *inputs_.categories);
  if (now == dominant_) return false;
  dominant_ = now;
  return true;
}

void HomeDiscoveryViewState::onInterestChanged() {
  if (isDisposed() || !updateInterest()) return;
  // The day's book is chosen again from the new interest's pool.
  current_.remove(kDailyKey);
  // The other sections keep their ids and are only cut or topped up to their new size: a
  // literature shelf losing the lead goes from 16 ids to its first 8.
  if (restored_) selectMissing();
  emit changed();
}

void HomeDiscoveryViewState::restore() {
  run(restoreAsync(), QStringLiteral("restore the shelf selection"));
}

// Each call takes a new generation number, and a call that finds a later number after its wait
// stops, so only the latest one applies its result. A failed read still reaches the end; otherwise
// restored_ would stay false and the feed would never be filled.
QCoro::Task<void> HomeDiscoveryViewState::restoreAsync() {
  const Lifetime alive = lifetime();
  const int generation = ++restoreGeneration_;
  std::optional<StoredSelection> stored;
  try {
    const PrefsStore prefs = co_await PrefsStore::getInstance();
    if (!alive || generation != restoreGeneration_) co_return;
    if (const std::optional<QString> text = prefs.getString(QString::fromLatin1(kStorageKey)))
      stored = readStored(*text);
  } catch (const std::exception& error) {
    // The feed then fills from the day's order alone.
    qDebug().noquote() << "[Home] the shelf selection could not be read:" << error.what();
  }
  if (!alive || generation != restoreGeneration_) co_return;
  // The counter starts at 1, so a stored 7 gives 8. If a turn came before the restore it stands at
  // 2 and gives 9. The sum is made in 64 bits, and the bound in readStored() keeps it within int.
  if (stored) {
    // A restart goes on one place beyond the stored turn.
    if (stored->rotation) rotation_ = int(qint64(rotation_) + *stored->rotation);
    // The stored ids go to previous_, not current_: they inform the next choice and are not shown
    // again as they were.
    for (auto it = stored->shelves.cbegin(); it != stored->shelves.cend(); ++it) previous_.insert(it.key(), it.value());
  }
  // The other callers of selectMissing() wait for this flag. Selecting earlier could write a fresh
  // record over the one still being read.
  restored_ = true;
  selectMissing();
  emit changed();
}

const QStringList& HomeDiscoveryViewState::selectionKeys() {
  // This list also limits what is written and read: a shelf title missing here would be chosen and
  // shown but not kept over a restart.
  static const QStringList keys = {
      kMediaKey,    kPersonalShelf, QStringLiteral("Қазақ әдебиеті"), QStringLiteral("Әлем әдебиеті"), kDailyKey,
      kArticlesKey, kStoriesKey};
  return keys;
}

// These are the largest book shelf targets, with the interest leading: 8 ids times 4 rows is 32
// for the personal shelf, 8 times 2 rows is 16 for the others.
int HomeDiscoveryViewState::maxRestoredLength(const QString& key) {
  return key == kPersonalShelf ? 32 : 16;
}

std::optional<HomeDiscoveryViewState::StoredSelection> HomeDiscoveryViewState::readStored(const QString& text) {
  Json record;
  try {
    record = parseJsonBounded(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!record.is_object()) return std::nullopt;
  const auto shelves = record.find("shelves");
  if (shelves == record.end() || !shelves->is_object()) return std::nullopt;
  StoredSelection out;
  // A missing or unsuitable rotation is simply left out; the shelves are still taken.
  if (const auto rotation = record.find("rotation"); rotation != record.end() && rotation->is_number_integer()) {
    // An unsigned number is capped before the cast. Without that, 18446744073709551615 would turn
    // into -1 and pass the range check below.
    const qint64 value = rotation->is_number_unsigned()
                             ? qint64(qMin<quint64>(rotation->get<quint64>(), quint64(INT64_MAX)))
                             : rotation->get<qint64>();
    if (value >= -kMaxStoredRotation && value <= kMaxStoredRotation) out.rotation = value;
  }
  for (const QString& key : selectionKeys()) {
    const auto list = shelves->find(toStd(key));
    if (list == shelves->end() || !list->is_array()) continue;
    const int limit = maxRestoredLength(key);
    QStringList ids;
    for (const Json& id : *list) {
      // The limit counts accepted texts, so entries of another type are skipped without using up
      // places.
      if (ids.size() >= limit) break;
      if (id.is_string()) ids << fromStd(id.get<std::string>());
    }
    out.shelves.insert(key, ids);
  }
  return out;
}

QString HomeDiscoveryViewState::storedRecord() const {
  // Current ids win over previous ones key by key, so a section with no selection yet is still
  // written with what it showed last.
  Selection shelves = previous_;
  for (auto it = current_.cbegin(); it != current_.cend(); ++it) shelves.insert(it.key(), it.value());
  // In the fixed key order, so that one selection is always written alike.
  Json map = Json::object();
  for (const QString& key : selectionKeys())
    if (const auto it = shelves.constFind(key); it != shelves.constEnd()) map[toStd(key)] = toJson(*it);
  const Json record = {
      {"slot", toStd(HomeDiscoverySelection::slotKey(clock_))}, {"rotation", rotation_}, {"shelves", std::move(map)}};
  return QString::fromUtf8(dumpJson(record));
}

void HomeDiscoveryViewState::persist() {
  // All writes of the record go through one queue in issue order, so the
  // last one issued, with the newest selection, is the one that stays.
  std::shared_ptr<SerialQueue> queue = AppContext::current().get<SelectionWrites>().queue;
  // The text is made now, not when the queue reaches the write, and `this` is not captured, so the
  // write can finish after the state is gone.
  std::function<QCoro::Task<void>()> write = [text = storedRecord()]() -> QCoro::Task<void> {
    try {
      PrefsStore prefs = co_await PrefsStore::getInstance();
      if (!co_await prefs.setString(QString::fromLatin1(kStorageKey), text))
        qDebug() << "[Home] the shelf selection was not stored";
    } catch (const std::exception& error) {
      qDebug().noquote() << "[Home] the shelf selection could not be stored:" << error.what();
    }
  };
  // The queue and the write are passed as parameters, not captured: parameters live in the
  // coroutine's frame, while captures would go with the temporary lambda at the first suspension.
  spawn(
      [](std::shared_ptr<SerialQueue> queue, std::function<QCoro::Task<void>()> write) -> QCoro::Task<void> {
        QCoro::Task<void> writing = queue->run<void>(std::move(write));
        co_await writing;
      }(std::move(queue), std::move(write)),
      QStringLiteral("store the shelf selection"));
}

// With personal development leading, its shelf has 2 x 2 = 4 rows and the others 1. With
// literature leading, the others have 2 and the personal shelf stays at 2.
int HomeDiscoveryViewState::bookRows(const QString& shelfTitle) const {
  const bool personal = shelfTitle == kPersonalShelf;
  const HomeInterest interest = personal ? HomeInterest::personalDevelopment : HomeInterest::literature;
  return (personal ? 2 : 1) * (dominant_ == interest ? 2 : 1);
}

// Shelves hold 8 ids a row, so the personal one has 16 or 32 and the others 8 or 16. With no
// dominant interest every comparison fails and the base sizes apply. An unknown key gets 0, which
// would empty it.
int HomeDiscoveryViewState::targetOf(const QString& key) const {
  if (key == kMediaKey) return 6 * (dominant_ == HomeInterest::mediaSummary ? 2 : 1);
  if (key == kDailyKey) return 1;
  if (key == kArticlesKey) return dominant_ == HomeInterest::articles ? 4 : 2;
  if (key == kStoriesKey) return 2;
  if (HomeDiscoverySelection::shelfTitles().contains(key)) return 8 * bookRows(key);
  return 0;
}

// The order counts: the same ids in another sequence are a change. The result decides whether
// selectMissing() stores the record.
bool HomeDiscoveryViewState::replaceSelection(const QString& key, QStringList ids) {
  if (const auto it = current_.constFind(key); it != current_.constEnd()) {
    if (it->join(u'\n') == ids.join(u'\n')) return false;
  } else if (ids.isEmpty()) {
    // An absent key and an empty one join the same.
    return false;
  }
  current_.insert(key, std::move(ids));
  return true;
}

namespace {

// These two pools sit in pools_ beside those of the selection keys. They serve only the day's pick
// and are never stored.
const QString kAllBooks = QStringLiteral("\n all books");
const QString kLiterature = QStringLiteral("\n literature");

// Empty ids are dropped and the first of a repeated id wins, so `ids` and `valid` hold the same
// set.
template <typename T, typename IdOf>
void fillPool(QStringList& ids, QSet<QString>& valid, const QList<T>& items, IdOf idOf) {
  ids.reserve(ids.size() + items.size());
  valid.reserve(valid.size() + items.size());
  for (const T& item : items) {
    const QString id = idOf(item);
    if (id.isEmpty() || valid.contains(id)) continue;
    valid.insert(id);
    ids << id;
  }
}

}  // namespace

// Rebuilds only the pools whose source list is another object than last time. The remembered
// pointers start null, so the first pass builds them all.
void HomeDiscoveryViewState::refreshPools() {
  const HomeDiscoveryInputs& in = inputs_;
  const auto build = [this](const QString& key, const auto& items, const auto& idOf) {
    IdPool pool;
    fillPool(pool.ids, pool.valid, items, idOf);
    pools_.insert(key, std::move(pool));
  };
  // Shelf membership depends on both lists, so a change of either rebuilds every book pool.
  if (pooledBooks_ != in.books || pooledCategories_ != in.categories) {
    pooledBooks_ = in.books;
    pooledCategories_ = in.categories;
    IdPool literature;
    for (const QString& title : HomeDiscoverySelection::shelfTitles()) {
      // The shelf's pool (HomeDiscoverySelection::poolFor) by id, without
      // copying the books, each category name matched once.
      QSet<QString> categoryIds;
      for (const BookCategory& category : HomeDiscoverySelection::categoriesFor(title, *in.categories))
        categoryIds.insert(category.id);
      QHash<QString, bool> nameMatches;
      IdPool pool;
      for (const BookModel& book : *in.books) {
        if (!book.isActive || book.deleted) continue;
        // The category id decides first; the name is tried only when the id is absent or does not
        // belong to the shelf.
        bool member = book.categoryId && categoryIds.contains(*book.categoryId);
        if (!member) {
          const QString name = book.category ? book.category->name : QString();
          // The answers are kept per shelf, because the same name can match one title and not
          // another. Books without a category share the entry for the empty name.
          auto known = nameMatches.constFind(name);
          if (known == nameMatches.constEnd())
            known = nameMatches.insert(name, HomeDiscoverySelection::matchesCategory(title, name));
          member = *known;
        }
        if (!member || book.id.isEmpty() || pool.valid.contains(book.id)) continue;
        pool.valid.insert(book.id);
        pool.ids << book.id;
        // The literature pool is the union of the shelves other than the personal one, in shelf
        // order; a book on two of them enters once.
        if (title != kPersonalShelf && !literature.valid.contains(book.id)) {
          literature.valid.insert(book.id);
          literature.ids << book.id;
        }
      }
      pools_.insert(title, std::move(pool));
    }
    pools_.insert(kLiterature, std::move(literature));
    build(kAllBooks, *in.books, bookId);
  }
  if (pooledSummaries_ != in.mediaSummaries) {
    pooledSummaries_ = in.mediaSummaries;
    build(kMediaKey, *in.mediaSummaries, [](const MediaBookSummary& summary) { return summary.id(); });
  }
  if (pooledArticles_ != in.articles) {
    pooledArticles_ = in.articles;
    build(kArticlesKey, *in.articles, articleId);
  }
  if (pooledStories_ != in.stories) {
    pooledStories_ = in.stories;
    build(kStoriesKey, *in.stories, articleId);
  }
}

// Must run after indexBooks() has seen the current books, since the check of the day's pick goes
// through selected(). Each section adds to one `changed` flag, so a pass writes the record at most
// once.
void HomeDiscoveryViewState::selectMissing() {
  ++selectionPasses_;
  refreshPools();
  const HomeDiscoveryInputs& in = inputs_;
  bool changed = false;
  // Keeps the current ids still in the pool, in order, then adds the day's
  // order of the whole pool; the first `count` distinct ids stay. When the
  // kept ids fill the count, the order adds nothing and is not computed.
  const auto fill = [&](const QString& key, const QString& poolKey, const QStringList& preferred) {
    const int count = targetOf(key);
    const IdPool& pool = pools_[poolKey];
    QStringList ids;
    QSet<QString> seen;
    const auto take = [&](const QString& id) {
      if (ids.size() >= count || seen.contains(id)) return;
      seen.insert(id);
      ids << id;
    };
    for (const QString& id : current_.value(key))
      if (pool.valid.contains(id)) take(id);
    if (ids.size() < count) {
      // The full count is asked for, not just the gap, because the order may begin with ids
      // already kept. With a target of 16 and 13 kept, asking for 3 could return only known ones;
      // `take` skips those and stops at 16.
      for (const qsizetype at :
           HomeDiscoverySelection::dailyOrder(pool.ids, clock_, count, previous_.value(key), preferred, rotation_))
        take(pool.ids.at(at));
    }
    // replaceSelection() has to stand on the left: after an earlier change, `||` would otherwise
    // skip the call and leave this section as it was.
    changed = replaceSelection(key, std::move(ids)) || changed;
  };

  // Book summaries.
  QStringList mediaPreferred;
  // Each recommended id is offered in three forms: 42 gives course_42, upload_42 and 42, in that
  // order.
  for (const QString& id : *in.recommendedMediaIds)
    mediaPreferred << QStringLiteral("course_") + id << QStringLiteral("upload_") + id << id;
  fill(kMediaKey, kMediaKey, mediaPreferred);
  // The three book shelves.
  for (const QString& title : HomeDiscoverySelection::shelfTitles()) fill(title, title, *in.recommendedBookIds);
  // The day's pick: never empty while there are books.
  if (!in.books->isEmpty() && selected(kDailyKey).isEmpty()) {
    // Reached when there is no pick yet, after a turn or a change of interest, or when the picked
    // book has left the list. Otherwise the pick stays through top-ups.
    const IdPool* pool = nullptr;
    if (dominant_ == HomeInterest::literature) {
      pool = &pools_[kLiterature];
    } else if (dominant_ == HomeInterest::personalDevelopment) {
      pool = &pools_[kPersonalShelf];
    }
    // Covers both an interest without a book pool of its own, such as articles, and a shelf that
    // has no books.
    if (!pool || pool->ids.isEmpty()) pool = &pools_[kAllBooks];
    QStringList chosen;
    for (const qsizetype at : HomeDiscoverySelection::dailyOrder(pool->ids, clock_, 1, previous_.value(kDailyKey),
                                                                 *in.recommendedBookIds, rotation_))
      chosen << pool->ids.at(at);
    current_.insert(kDailyKey, chosen);
    changed = true;
  }
  // Articles and stories.
  fill(kArticlesKey, kArticlesKey, *in.recommendedArticleIds);
  fill(kStoriesKey, kStoriesKey, {});

  if (changed) persist();
  // Comes last because the task it schedules puts the day's pick first among its candidates. It
  // runs on every pass, and the key check there makes repeats cheap.
  loadDailyCopy();
}

void HomeDiscoveryViewState::loadDailyCopy() {
  const QString key = inputs_.ownerKey + u':' + HomeDiscoverySelection::dayKey(clock_);
  // The reasons go through the home's queue; a feed without one (a preview)
  // asks for none.
  if (dailyCopyKey_ == key || inputs_.books->isEmpty() || !inputs_.scheduleTask) return;
  // Set before scheduling: the work compares its own key with this one, and later passes for the
  // same owner and day stop at the check above. A turn after midnight moves clock_ and so gives a
  // new key.
  dailyCopyKey_ = key;
  const QPointer<HomeDiscoveryViewState> self(this);
  // The key is part of the task name, so a request for another owner or day is a task of its own
  // and does not replace a waiting one.
  inputs_.scheduleTask(QStringLiteral("daily-copy:") + key, [self, key]() -> QCoro::Task<void> {
    if (!self || self->isDisposed()) co_return;
    QCoro::Task<void> loading = self->runDailyCopy(key);
    co_await loading;
  });
}

QCoro::Task<void> HomeDiscoveryViewState::runDailyCopy(QString key) {
  const Lifetime alive = lifetime();
  // The task may have waited in the queue while the owner or the day changed; a superseded one
  // ends before doing any work.
  if (!alive || dailyCopyKey_ != key) co_return;
  QList<DailyDiscoveryCandidate> candidates;
  QSet<QString> seen;
  const auto add = [&](const BookModel& book) {
    if (book.id.isEmpty() || seen.contains(book.id)) return;
    seen.insert(book.id);
    candidates << DailyDiscoveryCandidate{book.id, book.title, book.author.value_or(QString()),
                                          book.description.value_or(QString())};
  };
  // Added first so that the book on show is among the candidates even when the day's order does
  // not contain it; `seen` then keeps it from entering twice.
  for (const BookModel& book : selected(kDailyKey)) add(book);
  // The day's first order: the same candidates all day.
  const QDateTime midnight(clock_.date(), QTime(0, 0), clock_.timeZone());
  for (const BookModel& book :
       HomeDiscoverySelection::select(*inputs_.books, midnight, kDailyCandidates, *inputs_.recommendedBookIds))
    add(book);
  QCoro::Task<DailyDiscoveryCopy> loading =
      daily_->load(std::move(candidates), clock_, inputs_.ownerKey, QStringLiteral("books"));
  DailyDiscoveryCopy copy = co_await loading;
  // Checked again after the load, or reasons made for a former owner or day would replace the
  // current ones.
  if (!alive || dailyCopyKey_ != key) co_return;
  dailyCopy_ = std::move(copy);
  emit changed();
}

// --- What the feed shows ------------------------------------------------------------

QStringList HomeDiscoveryViewState::sectionKeys() const {
  QStringList keys{kHeaderSection, kMediaSection};
  if (!inputs_.continueReading->isEmpty() && inputs_.ownerKey != u"guest") keys << kContinueSection;
  keys << HomeDiscoverySelection::shelfTitles();
  keys << kArticlesSection << kStoriesSection << kFooterSection;
  return keys;
}

// Follows the order of the selection. An id whose book is gone is passed over, so the result can
// be shorter than the stored ids.
QList<BookModel> HomeDiscoveryViewState::selected(const QString& key) const {
  QList<BookModel> out;
  for (const QString& id : current_.value(key))
    if (const auto it = bookPositions_.constFind(id); it != bookPositions_.constEnd()) out << indexedBooks_->at(*it);
  return out;
}

// Any key but the stories one reads from the articles. The result follows the selection's order,
// the first item with an id wins, and the plain scan is made for at most four ids.
QList<ArticleModel> HomeDiscoveryViewState::selectedArticles(const QString& key) const {
  const QList<ArticleModel>& pool = key == kStoriesKey ? *inputs_.stories : *inputs_.articles;
  QList<ArticleModel> out;
  for (const QString& id : current_.value(key)) {
    for (const ArticleModel& article : pool) {
      if (article.id != id) continue;
      out << article;
      break;
    }
  }
  return out;
}

QList<MediaBookSummary> HomeDiscoveryViewState::selectedMediaSummaries() const {
  QList<MediaBookSummary> out;
  for (const QString& id : current_.value(kMediaKey)) {
    for (const MediaBookSummary& summary : *inputs_.mediaSummaries) {
      if (summary.id() != id) continue;
      out << summary;
      break;
    }
  }
  return out;
}

std::optional<BookModel> HomeDiscoveryViewState::dailyBook() const {
  const QList<BookModel> daily = selected(kDailyKey);
  if (daily.isEmpty()) return std::nullopt;
  return daily.first();
}

// Ends the sources of later calls: the interest signal, the timer and the daily service. The
// connection is empty if start() never ran, hence the test. daily_ is stopped but not released, so
// dailyService() still refers to a live object.
void HomeDiscoveryViewState::onDispose() {
  if (interestConnection_) disconnect(interestConnection_);
  rotationTimer_.cancel();
  daily_->dispose();
}

}  // namespace maralen
