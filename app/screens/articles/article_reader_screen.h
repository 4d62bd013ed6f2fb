#pragma once

#include "controllers/articles/article_reader_screen_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include <QCoroTask>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace maralen {

class ArticleActionBar;
class ArticleEditableSegmentsView;
class ArticleSegmentsView;
class RelatedArticleCard;
class SettingsController;
class Spinner;
class ToteText;

// The article reader: a bar with the title, the script switch and the
// reading settings over a page on the reading background. The page shows a
// progress indicator while loading, the failure with a retry, or the
// article: the author chip, the summary and fallback texts when the body
// has nothing to read, the segments with the last book card at the end,
// and the related articles.
class ArticleReaderScreen final : public QWidget {
  Q_OBJECT
 public:
  ArticleReaderScreen(std::optional<ArticleModel> article, std::optional<QString> articleId,
                      SettingsController* settings = nullptr, QWidget* parent = nullptr);
  ~ArticleReaderScreen() override;

  ArticleReaderScreenState* state() const { return state_; }
  ToteText* titleView() const { return title_; }
  // The page's parts, null while not shown.
  QScrollArea* scrollView() const { return scroll_; }
  ArticleSegmentsView* segmentsView() const { return segmentsView_; }
  QList<RelatedArticleCard*> relatedCards() const { return relatedCards_; }
  QPushButton* retryButton() const { return retry_; }
  ArticleActionBar* actionBar() const { return actionBar_; }
  ArticleEditableSegmentsView* editableView() const { return editableView_; }
  QPushButton* saveChangesButton() const { return saveBelow_; }
  QWidget* barSaveButton() const { return barSave_; }
  // The share button's menu.
  void showShareMenu();
  // Rebuilds now what a change asked for (otherwise done once per frame).
  void rebuildNow();

  static QColor mix(const QColor& from, const QColor& to, double amount);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void installHooks();
  void updateActionBar();
  void updateEditingControls();
  void placeActionBar();
  void followPointer(QObject* watched, QEvent* event);
  void showSegmentActions(int index);
  void scheduleRebuild(bool page);
  void rebuildPage();
  void rebuildRelated();
  QWidget* buildContent(const ArticleModel& article, std::vector<int> heightHints, int heightHintsWidth);
  static QCoro::Task<void> waitForLaidOutPage(QPointer<ArticleReaderScreen> self);
  void openRelated(const ArticleModel& article);
  void openBookCard(const BookCardData& card);
  bool toteOn() const;

  ArticleReaderScreenState* state_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  QVBoxLayout* body_;
  QWidget* page_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QString scrollArticleId_;
  ArticleSegmentsView* segmentsView_ = nullptr;
  QVBoxLayout* related_ = nullptr;
  QList<RelatedArticleCard*> relatedCards_;
  QPushButton* retry_ = nullptr;
  QWidget* bodyWidget_ = nullptr;
  ArticleActionBar* actionBar_ = nullptr;
  ArticleEditableSegmentsView* editableView_ = nullptr;
  QPushButton* saveBelow_ = nullptr;
  Spinner* saveBelowRing_ = nullptr;
  QWidget* barSave_ = nullptr;
  bool guardSet_ = false;
  // The last pointer event handled, so a press seen again on its way up
  // the parents counts once.
  std::pair<int, quint64> lastPointerEvent_{0, 0};
  bool pagePending_ = false;
  bool relatedPending_ = false;
  bool scheduled_ = false;
};

}  // namespace maralen
