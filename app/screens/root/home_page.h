#pragma once

#include "controllers/home/home_root_tab.h"
#include "models/media_book_summary.h"
#include "screens/root/home_tab_factories.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;

namespace maralen {

class BookSummaryShelf;
class BookSummaryShelfState;
class DiscoveryScriptToggle;
class ForcedUpdateBlocker;
class ForcedUpdateVeil;
class Haptics;
class HomePageState;
class HomeRootNavigationBar;
class HomeRootTabsState;
class HomeRowsList;
class HomeTabTransition;
class NavigationSoundService;
class SettingsController;
class ToteText;
class UpdateNotification;

// What the root screen is made of besides its state: how the tabs that are
// built on their first visit are made, the navigation sound and the touch
// feedback (tests hand in fakes).
struct HomePageParts {
  HomeTabFactories tabs = HomeTabFactories::defaults();
  // Null: the navigation sound on the platform's player.
  std::function<std::unique_ptr<NavigationSoundService>()> sound;
  // Null: the context's.
  Haptics* haptics = nullptr;
  // The work of the "recommendations" home task queued on each return to
  // the home tab; none: the task completes without work.
  std::function<QCoro::Task<void>(HomePageState& state)> refreshRecommendations;
};

// The root screen: the four root tabs in one stack (the home always, the
// others built on their first visit and kept), the floating navigation bar,
// and over them, in this order, the input block and the veil of a forced
// update, the update card, and the floating script switch of the AI and
// profile tabs.
class HomePage final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAiBottomInset = 110;

  // `settings` null: the process's controller.
  explicit HomePage(SettingsController* settings = nullptr, QWidget* parent = nullptr);
  HomePage(SettingsController* settings, HomePageParts parts, QWidget* parent = nullptr);
  ~HomePage() override;

  static const QString& tagline();
  // The home's script button label for the script shown now.
  static QString scriptSwitchText(bool toteOn);
  // The floating switch's tooltip: the script it leads to, "Төте жазу" or
  // "Қалыпты жазу".
  static QString floatingToggleTooltip(bool toteOn);

  // --- Tabs -------------------------------------------------------------------------
  HomeRootTabsState* tabs() const { return tabs_; }
  HomeRootTab currentTab() const;
  // The navigation bar's handler: the current tab again does nothing.
  void selectTab(HomeRootTab tab);
  // By the bar's index; an index outside the four is ignored.
  void selectTabIndex(int index);
  QStackedWidget* tabStack() const { return stack_; }
  // What the stack holds for the tab: its view once built, an empty box
  // before its first visit.
  QWidget* tabView(HomeRootTab tab) const;
  HomeRootNavigationBar* navigationBar() const { return bar_; }
  // The switch's clock: 220 ms, made at the first switch, at 1 until then.
  QVariantAnimation* tabAnimation() const { return tabAnimation_; }
  qreal tabAnimationValue() const;
  HomeTabTransition* transition() const { return transition_; }
  // "guest", or the user's id and roles (a new key builds a fresh hub).
  QString aiHubStateKey() const;

  // --- Overlays and derived flags ---------------------------------------------------
  bool isForcedUpdate() const;
  bool isStaffUser() const;
  QWidget* pageFrame() const { return pageFrame_; }
  ForcedUpdateBlocker* blocker() const { return blocker_; }
  ForcedUpdateVeil* veil() const { return veil_; }
  // Shown while the state shows its update notice; null otherwise.
  UpdateNotification* updateCard() const { return updateCard_; }
  QPushButton* editorButton() const { return editorButton_; }
  // The floating script switch (AI and profile tabs only).
  DiscoveryScriptToggle* scriptToggle() const { return scriptToggle_; }

  // --- The home tab's body ------------------------------------------------------------
  // The painted layer a screenshot of the home captures.
  QWidget* captureBoundary() const { return homeBody_; }
  QScrollArea* homeScroll() const { return homeScroll_; }
  QPushButton* scriptSwitch() const { return scriptSwitch_; }
  // Opens the demo book in the reader.
  QPushButton* demoBookButton() const { return demoBookButton_; }
  static const QString kDemoBookId;  // "demo-abai"
  // The book-summary shelf, hidden while empty; the program fills it once
  // the window is up.
  BookSummaryShelf* bookSummaryShelf() const { return bookSummaryShelf_; }
  BookSummaryShelfState* bookSummaries() const { return bookSummaries_; }
  void refreshBookSummaries();
  // The home's state and its rows as plain lines; the program starts the
  // home once the window is up.
  HomePageState* homeState() const { return homeState_; }
  HomeRowsList* rowsList() const { return rowsList_; }
  void startHome();

 signals:
  // The staff's "Редактор" button.
  void editorRequested();
  // The update card's "Қазір жаңарту".
  void updateRequested();
  // The book summaries the media tab's hub loaded.
  void mediaBookSummariesLoaded(const QList<maralen::MediaBookSummary>& summaries);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildHomePage();
  void buildTab(HomeRootTab tab);
  void rebuildAiHub();
  void onTabChanged(HomeRootTab current, HomeRootTab previous);
  void startTransition(QWidget* from, QWidget* to);
  void ensureTabAnimation();
  void followScript();
  void followUpdate();
  void followUser();
  void followOverlays();
  void placeLayers();
  void noteScroll();

  QPointer<SettingsController> settings_;
  HomePageParts parts_;
  HomeRootTabsState* tabs_;
  HomePageState* homeState_;

  QWidget* pageFrame_;
  QWidget* ground_;
  QStackedWidget* stack_;
  std::array<QWidget*, 4> tabViews_{};
  std::array<bool, 4> built_{};
  AiHubTab aiHub_;
  QString aiHubKey_;
  HomeTabTransition* transition_;
  QVariantAnimation* tabAnimation_ = nullptr;
  HomeRootNavigationBar* bar_;
  QPushButton* editorButton_;
  ForcedUpdateBlocker* blocker_;
  ForcedUpdateVeil* veil_;
  UpdateNotification* updateCard_ = nullptr;
  DiscoveryScriptToggle* scriptToggle_;

  QScrollArea* homeScroll_ = nullptr;
  QWidget* homeBody_ = nullptr;
  ToteText* title_ = nullptr;
  ToteText* tagline_ = nullptr;
  QPushButton* scriptSwitch_ = nullptr;
  QPushButton* demoBookButton_ = nullptr;
  BookSummaryShelfState* bookSummaries_ = nullptr;
  BookSummaryShelf* bookSummaryShelf_ = nullptr;
  HomeRowsList* rowsList_ = nullptr;
  SingleShotTimer scrollEnd_;
};

}  // namespace maralen
