#pragma once

#include "controllers/screen_state.h"
#include "models/article_model.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class ArticleService;

// The full list of one article family (the stories or the general
// articles) that the home opens from its rows: it starts from the
// articles the home holds, else from the offline home snapshot, refreshes
// with a first page that carries the content and then loads further pages
// quietly, up to 200 articles of the family. Special articles first, then
// newest first. Only the newest network load may change the lists.
class SpecialArticlesScreenState final : public ScreenState {
  Q_OBJECT
 public:
  static const QString kTitle;      // "Мақалалар"
  static const QString kEmptyText;  // "Мақала табылмады"
  static const QString kErrorText;  // "Мақалаларды жүктеу кезінде қате пайда болды"
  static const QString kRetryText;  // "Қайта жүктеу"
  static const QString kUntitled;   // "Мақала"
  static constexpr int kFirstPage = 16;
  static constexpr int kBackgroundPage = 40;
  static constexpr int kCap = 200;

  SpecialArticlesScreenState(QList<ArticleModel> seed, QString family, QObject* parent = nullptr);
  ~SpecialArticlesScreenState() override;

  const QString& family() const { return family_; }
  const QList<ArticleModel>& articlesByDate() const { return articlesByDate_; }
  const QList<ArticleModel>& shownArticles() const { return shownArticles_; }
  bool isLoading() const { return loading_; }
  bool isLoadingMore() const { return loadingMore_; }
  const std::optional<QString>& error() const { return error_; }
  int loadGeneration() const { return loadGeneration_; }

  // The first page again: the pull to refresh (no progress) and the retry
  // button (with it).
  void refresh(bool showProgress);
  // The reader opened from the list was closed: the list refreshes in place.
  void articleClosed() { refresh(false); }

  static QList<ArticleModel> filterByFamily(const QList<ArticleModel>& articles, const QString& family);
  static QList<ArticleModel> sortByDate(QList<ArticleModel> articles);
  static QList<ArticleModel> sortForDisplay(const QList<ArticleModel>& byDate);
  // `held` with `fetched` merged in by id (trimmed when asked), blank ids
  // skipped; `added` counts the ids that were new.
  static QList<ArticleModel> mergeById(const QList<ArticleModel>& held, const QList<ArticleModel>& fetched,
                                       bool trimIds, int* added = nullptr);
  static QString cardTitle(const ArticleModel& article);

 signals:
  void changed();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> hydrateFromOfflineSnapshot(Lifetime alive);
  QCoro::Task<void> loadFromNetwork(Lifetime alive, int generation, bool showProgress);
  QCoro::Task<void> loadRemainingInBackground(Lifetime alive, int offset, int generation);
  void store(QList<ArticleModel> merged);
  void prefetch(int count, int pageSize);

  QString family_;
  std::shared_ptr<ArticleService> service_;
  QList<ArticleModel> articlesByDate_;
  QList<ArticleModel> shownArticles_;
  bool loading_ = true;
  bool loadingMore_ = false;
  std::optional<QString> error_;
  int loadGeneration_ = 0;
};

}  // namespace maralen
