#pragma once

#include "controllers/home/home_discovery_inputs.h"
#include "controllers/home/home_page_state.h"
#include "controllers/home/home_root_tab.h"
#include "models/media_book_summary.h"
#include "screens/root/home_tab_factories.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QThreadPool;
class QVariantAnimation;

namespace maralen {

class BookSummaryShelfState;
class DiscoveryScriptToggle;
class ForcedUpdateBlocker;
class ForcedUpdateVeil;
class Haptics;
class HomePageState;
class HomeRootNavigationBar;
class HomeDiscoveryView;
class HomeRootTabsState;
class HomeTabTransition;
class NavigationSoundService;
class RecommendationService;
class SettingsController;
class ToteText;
class UpdateDownloadDialog;
class UpdateInstaller;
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
  // Where the home records what the reader opens; null: the process's
  // recommendation service.
  RecommendationService* recommendations = nullptr;
  // One capture of the home screenshot: the boundary drawn at `scale`;
  // a null image counts as a capture that could not be used. None: the
  // boundary rendered as it stands.
  std::function<QImage(QWidget* boundary, qreal scale)> screenshotCapture;
  // Whether the screenshot may be saved; none: the gallery export's answer.
  std::function<QCoro::Task<bool>()> screenshotPermission;
  // Fetches and starts the desktop update; none: the platform's.
  std::shared_ptr<UpdateInstaller> updateInstaller;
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

  // The demo service's sample book.
  static const QString kDemoBookId;  // "demo-abai"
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
  // The painted layer a screenshot of the home captures: the discovery feed.
  QWidget* captureBoundary() const;
  HomeDiscoveryView* discoveryView() const { return discovery_; }
  // The feed's vertical list, the home's scroll controller.
  QScrollArea* homeScroll() const;
  // What the feed is handed now.
  const HomeDiscoveryInputs& discoveryInputs() const { return inputs_; }
  // The home's book summaries as the program loads them once the window is
  // up; the feed's book-summary section shows them until the home's own
  // load has some.
  BookSummaryShelfState* bookSummaries() const { return bookSummaries_; }
  void refreshBookSummaries();
  // The home's state; the program starts the home once the window is up.
  HomePageState* homeState() const { return homeState_; }
  void startHome();

  // --- Actions -------------------------------------------------------------------------
  // Records the open ("home_open" unless a source is given), opens the
  // article reader and, once it closes, starts a refresh. Returns at once.
  void openArticle(const ArticleModel& article, std::optional<QString> recommendationSource = std::nullopt);
  // Reads again whether the book is downloaded and its stored progress,
  // then opens it through the home's opener as "home_discovery". Returns at
  // once; a book without an id is not opened.
  void openDiscoveryBook(const BookModel& book);
  // Completes once the search page closes.
  QCoro::Task<void> openUnifiedSearch();
  // Staff only: the editor, then a refresh that is waited for.
  QCoro::Task<void> openEditorScreen();
  // The bookshelf: one shelf, the whole catalogue, or the reader's books.
  QCoro::Task<void> openShelf(QString title, QList<BookCategory> categories);
  QCoro::Task<void> openCatalog();
  QCoro::Task<void> openMyBooks();
  QCoro::Task<void> openAllArticles();
  QCoro::Task<void> openAllStories();
  // Starts the home's refresh and completes once its row tasks have run.
  QCoro::Task<void> refreshHome();

  // --- Home screenshot and update launch ----------------------------------------
  static const QString kScreenshotDenied;  // "Галереяға сақтауға рұқсат берілмеді"
  static const QString kScreenshotFailedPrefix;  // "Сақтау қатесі: "
  static const QString kScreenshotNotReady;      // "Home мазмұны дайын емес"
  static const QString kScreenshotNoBoundary;    // "Скриншот аймағы табылмады"
  static const QString kScreenshotNoSize;        // "Экран өлшемін оқу мүмкін болмады"
  static const QString kScreenshotNoCapture;     // "Скриншот алу сәтсіз"
  static const QString kScreenshotNotSaved;      // "Downloads қалтасына сақтау сәтсіз"
  static const QString kScreenshotSaved;  // "Home бетінің толық скриншоты Downloads қалтасына сақталды"
  static const QString kUpdateDownloadFailed;  // "Жаңарту файлын қолданба ішінде жүктеу сәтсіз болды"
  static const QString kUpdateInstalling;  // "Жаңарту орнатылып, қолданба қайта іске қосылады…"
  static const QString kUpdateInstallNotStarted;  // "Жаңартуды автоматты орнату басталмады"
  static constexpr qint64 kScreenshotSettleMs = 120;
  static constexpr qint64 kUpdateInstallPauseMs = 600;
  static constexpr qint64 kUpdateMessageMs = 4'000;
  // How long after the home first shows the first tab switch's picture is
  // made ready.
  static constexpr int kSpareDelayMs = 2'500;
  // A full-length picture of the home feed, scrolled screen by screen and
  // stitched, saved into Downloads as "home_<epoch ms>.png"; the feed goes
  // back to where it was. A request while one runs is ignored.
  QCoro::Task<void> saveHomeScreenshot();
  bool isSavingScreenshot() const { return savingScreenshot_; }
  // A bar at the bottom: red for an error, green otherwise; nothing once
  // the page is gone.
  void showHomeExportSnackBar(const QString& text, bool isError = false);
  // The update card's action: the desktop update launch when an update is
  // known, else nothing.
  QCoro::Task<void> launchUpdate();
  // The download under its progress dialog, then the installation.
  QCoro::Task<void> launchDesktopUpdate();
  // The progress dialog of the launch running now, if any.
  UpdateDownloadDialog* updateDialog() const;

  // Opens what the home state asks for over the page that holds `from`.
  static QCoro::Task<void> openRequested(QPointer<QWidget> from, HomeScreenRequest request);
  static QCoro::Task<void> openMediaSummary(QPointer<QWidget> from, HomeScreenRequest request);
  static QCoro::Task<void> openMediaHub(QPointer<QWidget> from);

 signals:
  // The staff's "Редактор" button.
  void editorRequested();
  // The update card's "Қазір жаңарту".
  void updateRequested();
  // The book summaries a media hub opened from the home loaded.
  void mediaBookSummariesLoaded(const QList<maralen::MediaBookSummary>& summaries);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHomePage();
  void buildTab(HomeRootTab tab);
  void rebuildAiHub();
  void onTabChanged(HomeRootTab current, HomeRootTab previous);
  // The tab at the stack's size with its layouts done.
  void layOut(QWidget* to);
  void startTransition(QWidget* to);
  void ensureTabAnimation();
  void followScript();
  void followUpdate();
  void followUser();
  void followOverlays();
  void placeLayers();
  void noteScroll();
  void scheduleInputs();
  void pushInputs();
  void pushScreenshotAction(HomeDiscoveryInputs& in);
  QCoro::Task<std::optional<QString>> takeHomeScreenshot(double ratio);
  QCoro::Task<void> settleFeed(int offset);
  UpdateInstaller& updateInstaller();
  RecommendationService& recommendations() const;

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
  // Counts the switches, so that a picture asked for by a switch that
  // another has followed is not made.
  quint64 switches_ = 0;
  bool spareAsked_ = false;
  HomeRootNavigationBar* bar_;
  QPushButton* editorButton_;
  ForcedUpdateBlocker* blocker_;
  ForcedUpdateVeil* veil_;
  UpdateNotification* updateCard_ = nullptr;
  DiscoveryScriptToggle* scriptToggle_;

  HomeDiscoveryView* discovery_ = nullptr;
  HomeDiscoveryInputs inputs_;
  bool inputsPending_ = false;
  BookSummaryShelfState* bookSummaries_ = nullptr;
  SingleShotTimer scrollEnd_;
  bool savingScreenshot_ = false;
  // The screenshot's one worker: its jobs run one after another on one
  // thread, so the memory a capture freed serves the next.
  QThreadPool* screenshotWorker_ = nullptr;
  QPointer<UpdateDownloadDialog> updateDialog_;
};

}  // namespace maralen
