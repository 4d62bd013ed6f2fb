#pragma once

#include "controllers/home/home_discovery_inputs.h"
#include "controllers/screen_state.h"
#include "services/daily_discovery_service.h"
#include "services/home_interest_service.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The state of the home tab's discovery feed: the inputs the root screen
// hands it, which items each section shows (the shelf selection), its
// rotation every three hours, on every new view tick and on a pull, the
// day's reasons and the reader's dominant interest, which sizes the
// sections.
//
// Selection work runs only when an input changed: the inputs' lists are
// compared by identity, so a rebuild with the same lists costs nothing.
class HomeDiscoveryViewState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kRotationMs = 10'800'000;  // three hours
  static constexpr int kFooterHeight = 140;

  // Selection keys besides the shelf titles.
  static const QString kMediaKey;       // "Кітапбаян"
  static const QString kDailyKey;       // "daily"
  static const QString kArticlesKey;    // "Мақалалар"
  static const QString kStoriesKey;     // "Әңгімелер"
  static const QString kPersonalShelf;  // "Тұлғалық даму"

  // The feed's section keys.
  static const QString kHeaderSection;    // "header"
  static const QString kMediaSection;     // "media"
  static const QString kContinueSection;  // "continue"
  static const QString kArticlesSection;  // "articles"
  static const QString kStoriesSection;   // "stories"
  static const QString kFooterSection;    // "footer"

  using Selection = QHash<QString, QStringList>;

  // Where the selection survives a restart.
  static constexpr const char* kStorageKey = "home.shelf.selection.v1";

  // What a stored record gives back: the ids shown before, per selection
  // key, and the rotation counter it was written with.
  struct StoredSelection {
    Selection shelves;
    std::optional<qint64> rotation;
  };
  // None unless the text is a JSON object whose "shelves" is an object.
  // Only the seven selection keys are read, each list cut to its key's
  // longest restored length, texts only; a stored rotation beyond
  // kMaxStoredRotation is not taken.
  static std::optional<StoredSelection> readStored(const QString& text);
  static constexpr qint64 kMaxStoredRotation = 1'000'000'000;
  // 32 for "Тұлғалық даму", 16 for every other key.
  static int maxRestoredLength(const QString& key);
  // The seven selection keys, in their filling order.
  static const QStringList& selectionKeys();

  // `daily` null: a service of its own.
  explicit HomeDiscoveryViewState(HomeDiscoveryInputs inputs, std::unique_ptr<DailyDiscoveryService> daily = nullptr,
                                  QObject* parent = nullptr);
  ~HomeDiscoveryViewState() override;

  // The first showing: the books index, the interest listener and load,
  // the dominant interest, the stored selection, the rotation timer. Once.
  void start();
  bool hasStarted() const { return started_; }

  // The root screen built the feed again with these inputs.
  void setInputs(HomeDiscoveryInputs inputs);
  const HomeDiscoveryInputs& inputs() const { return inputs_; }

  // A pull: the shelves rotate at once; completes, and the indicator goes,
  // once the home's refresh cycle has ended.
  QCoro::Task<void> refresh();
  bool isRefreshing() const { return refreshing_ > 0; }
  // The shelves' turn: the previous items go to the back.
  void rotate();

  // --- What the feed shows --------------------------------------------------------
  // The sections in their fixed order; "continue" only for a signed-in
  // owner with entries.
  QStringList sectionKeys() const;
  // The books the selection holds under `key`, in order, known books only.
  QList<BookModel> selected(const QString& key) const;
  QList<ArticleModel> selectedArticles(const QString& key) const;
  QList<MediaBookSummary> selectedMediaSummaries() const;
  std::optional<BookModel> dailyBook() const;
  // 2 for "Тұлғалық даму", 1 for the other shelves; twice that when the
  // shelf's interest leads.
  int bookRows(const QString& shelfTitle) const;
  // How many ids a selection key holds at most now.
  int targetOf(const QString& key) const;

  // --- The state's fields -----------------------------------------------------------
  DailyDiscoveryService& dailyService() const { return *daily_; }
  const QDateTime& clock() const { return clock_; }
  const Selection& selection() const { return current_; }
  const Selection& previousSelection() const { return previous_; }
  int rotationCounter() const { return rotation_; }
  bool isRotationPending() const { return rotationTimer_.isActive(); }
  const DailyDiscoveryCopy& dailyCopy() const { return dailyCopy_; }
  bool isRestored() const { return restored_; }
  const std::optional<QString>& dailyCopyKey() const { return dailyCopyKey_; }
  int restoreGeneration() const { return restoreGeneration_; }
  // The books by id, made on first use after each new book list.
  const QHash<QString, BookModel>& booksIndex() const;
  const std::optional<HomeInterest>& dominantInterest() const { return dominant_; }

  // How often the selection was topped up (benchmarks, tests).
  int selectionPasses() const { return selectionPasses_; }
  // Tops up the selection now, as a change of the inputs would (benchmarks,
  // tests); nothing before the restore.
  void topUpSelection() {
    if (restored_) selectMissing();
  }
  // The stored record as the next write would hold it.
  QString storedRecord() const;

 signals:
  // The feed should be built again.
  void changed();
  void refreshingChanged(bool refreshing);

 protected:
  void onDispose() override;

 private:
  void indexBooks();
  bool updateInterest();
  void onInterestChanged();
  void restore();
  QCoro::Task<void> restoreAsync();
  void persist();
  void scheduleRotation();
  void selectMissing();
  void loadDailyCopy();
  QCoro::Task<void> runDailyCopy(QString key);
  // Replaces the ids of `key` when they differ; true when they did.
  bool replaceSelection(const QString& key, QStringList ids);
  QCoro::Task<void> awaitRefresh();

  HomeDiscoveryInputs inputs_;
  bool started_ = false;
  int refreshing_ = 0;
  int selectionPasses_ = 0;
  QMetaObject::Connection interestConnection_;

  std::unique_ptr<DailyDiscoveryService> daily_;
  QDateTime clock_;
  Selection current_;
  Selection previous_;
  int rotation_ = 1;
  SingleShotTimer rotationTimer_;
  DailyDiscoveryCopy dailyCopy_;
  bool restored_ = false;
  std::optional<QString> dailyCopyKey_;
  int restoreGeneration_ = 0;
  // Where each id's book is in the book list (the last of a repeated id).
  QHash<QString, qsizetype> bookPositions_;
  FeedList<BookModel> indexedBooks_ = feedList<BookModel>();
  mutable std::optional<QHash<QString, BookModel>> booksIndex_;
  std::optional<HomeInterest> dominant_;

  // The distinct ids each selection draws from, in input order, kept until
  // the lists they come from change: a turn or a top-up then orders ids
  // only. The lists are held so that their addresses stay theirs.
  struct IdPool {
    QStringList ids;
    QSet<QString> valid;
  };
  void refreshPools();
  QHash<QString, IdPool> pools_;
  std::shared_ptr<const void> pooledBooks_, pooledCategories_, pooledSummaries_, pooledArticles_, pooledStories_;
};

}  // namespace maralen
