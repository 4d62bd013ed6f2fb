#include "screens/root/home_page.h"

#include "screens/root/forced_update_blocker.h"
#include "screens/root/home_rows_list.h"
#include "screens/root/home_tab_transition.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/home/home_page_state.h"
#include "controllers/home/home_root_tabs_state.h"
#include "controllers/settings_controller.h"
#include "platform/reduced_motion.h"
#include "services/navigation_sound_service.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/list_tokens.h"
#include "utils/async.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/frame_clock.h"
#include "widgets/home/book_summary_shelf.h"
#include "widgets/home/update_notification.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/routes.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace maralen {
namespace {

// A scroll counts as ended when the list has been still this long.
constexpr qint64 kScrollEndMs = 150;
// Where the overlays sit.
constexpr int kCardSide = 16;
constexpr int kCardBottom = 24;
constexpr int kToggleTop = 8;
constexpr int kToggleRight = 12;
constexpr int kEditorGap = 12;

// The editor button's mark: a note with lines and a pencil across it.
QIcon editNoteIcon(const QColor& color) {
  const int size = 20;
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(3, 7), QPointF(13, 7));
  p.drawLine(QPointF(3, 11), QPointF(13, 11));
  p.drawLine(QPointF(3, 15), QPointF(9, 15));
  QPainterPath pencil;
  pencil.moveTo(13, 20);
  pencil.lineTo(13, 17.5);
  pencil.lineTo(19.5, 11);
  pencil.lineTo(22, 13.5);
  pencil.lineTo(15.5, 20);
  pencil.closeSubpath();
  p.drawPath(pencil);
  return QIcon(pixmap);
}

// The page's ground under the tabs. A view of its own, so that the frosted
// bar, which blurs the views beneath it, sees the ground of the mode shown.
class PageGround final : public QWidget {
 public:
  PageGround(SettingsController* settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("HomePageGround"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.ground);
  }

 private:
  QPointer<SettingsController> settings_;
};

}  // namespace

const QString HomePage::kDemoBookId = QStringLiteral("demo-abai");

const QString& HomePage::tagline() {
  static const QString value = QStringLiteral("Қазақ тілінде кітап пен мақала оқуға арналған қосымша");
  return value;
}

QString HomePage::scriptSwitchText(bool toteOn) {
  return toteOn ? QStringLiteral("Кириллицаға ауысу") : QStringLiteral("Төте жазуға ауысу");
}

QString HomePage::floatingToggleTooltip(bool toteOn) {
  return toteOn ? QStringLiteral("Қалыпты жазу") : QStringLiteral("Төте жазу");
}

HomePage::HomePage(SettingsController* settings, QWidget* parent) : HomePage(settings, HomePageParts{}, parent) {}

HomePage::HomePage(SettingsController* settings, HomePageParts parts, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      parts_(std::move(parts)),
      tabs_(new HomeRootTabsState(this)),
      homeState_(new HomePageState(this)) {
  setObjectName(QStringLiteral("HomePage"));
  homeState_->setFrameWaiter([self = QPointer<HomePage>(this)] { return FrameClock::endOfFrame(self.data()); });

  // The page frame: the tab stack runs under the floating bar.
  pageFrame_ = new QWidget(this);
  pageFrame_->setObjectName(QStringLiteral("HomePageFrame"));
  ground_ = new PageGround(settings_, pageFrame_);
  stack_ = new QStackedWidget(pageFrame_);
  stack_->setObjectName(QStringLiteral("HomeTabStack"));
  for (const HomeRootTab tab : kHomeRootTabs) {
    QWidget* view = nullptr;
    if (tab == HomeRootTab::home) {
      view = buildHomePage();
    } else {
      view = new QWidget;
      view->setObjectName(QStringLiteral("HomeTabPlaceholder"));
    }
    tabViews_[std::size_t(homeRootTabIndex(tab))] = view;
    built_[std::size_t(homeRootTabIndex(tab))] = tab == HomeRootTab::home;
    stack_->addWidget(view);
  }
  stack_->setCurrentIndex(homeRootTabIndex(HomeRootTab::home));
  transition_ = new HomeTabTransition(pageFrame_);

  bar_ = new HomeRootNavigationBar(settings_, parts_.sound ? parts_.sound() : nullptr, parts_.haptics, pageFrame_);
  connect(bar_, &HomeRootNavigationBar::tabSelected, this, &HomePage::selectTab);

  editorButton_ = new QPushButton(pageFrame_);
  editorButton_->setObjectName(QStringLiteral("HomeEditorButton"));
  setButtonKind(editorButton_, ButtonKind::Filled);
  editorButton_->setCursor(Qt::PointingHandCursor);
  editorButton_->setIcon(editNoteIcon(Qt::white));
  editorButton_->setMinimumHeight(48);
  editorButton_->hide();
  connect(editorButton_, &QPushButton::clicked, this, &HomePage::editorRequested);

  // Over the page frame, in this order: the input block and the veil of a
  // forced update, the update card (made when shown), the script switch.
  blocker_ = new ForcedUpdateBlocker(pageFrame_, this);
  blocker_->setFocusAbove([this] {
    if (updateCard_) updateCard_->updateButton()->setFocus(Qt::TabFocusReason);
  });
  veil_ = new ForcedUpdateVeil(this);
  scriptToggle_ = new DiscoveryScriptToggle(settings_, this);
  scriptToggle_->setObjectName(QStringLiteral("HomeScriptToggle"));

  connect(tabs_, &HomeRootTabsState::currentTabChanged, this, &HomePage::onTabChanged);
  connect(homeState_, &HomePageState::updateChanged, this, &HomePage::followUpdate);
  connect(homeState_, &HomePageState::userChanged, this, &HomePage::followUser);
  // A return to the foreground moves the view tick as a switch does.
  connect(homeState_, &HomePageState::homeRevisionChanged, tabs_, &HomeRootTabsState::raiseViewTick);
  if (settings_) {
    connect(settings_, &SettingsController::scriptChanged, this, &HomePage::followScript);
    connect(settings_, &SettingsController::themeChanged, this, [this] {
      update();
      ground_->update();
      followOverlays();
    });
    connect(settings_, &SettingsController::changed, this,
            [this] { bar_->setSoundEnabled(settings_ && settings_->navigationSoundEnabled()); });
  }
  followScript();
  followUpdate();
  followUser();
}

HomePage::~HomePage() {
  // The state's own order: its subscriptions, its queue (every waiter
  // resumes), its watchers and timers, then its owned services. The bar's
  // sound and the tab clock go with their views.
  homeState_->dispose();
  scrollEnd_.cancel();
  if (tabAnimation_) tabAnimation_->stop();
}

QWidget* HomePage::buildHomePage() {
  const AppTheme theme = AppTheme::light();
  homeScroll_ = new QScrollArea;
  homeScroll_->setObjectName(QStringLiteral("HomeScroll"));
  homeScroll_->setFrameShape(QFrame::NoFrame);
  homeScroll_->setWidgetResizable(true);
  homeScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The slim bar of the lists: a native one would stand at the start edge
  // in tote.
  homeScroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  homeScroll_->viewport()->setAutoFillBackground(false);
  homeScroll_->setAutoFillBackground(false);

  // The capture boundary: the layer a home screenshot paints.
  homeBody_ = new QWidget;
  homeBody_->setObjectName(QStringLiteral("HomeCaptureBoundary"));
  homeBody_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(homeBody_);
  column->setContentsMargins(32, 32, 32, HomeRootNavigationBar::barHeight() + 16);
  column->setSpacing(12);
  column->addStretch(1);

  title_ = new ToteText(QStringLiteral("Maralen"), homeBody_);
  title_->setObjectName(QStringLiteral("HomeTitle"));
  TextStyle titleStyle = theme.textTheme.headlineLarge;
  titleStyle.fontSize = 40;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.accents.accent.rgba();
  title_->setTextStyle(titleStyle);
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);

  tagline_ = new ToteText(tagline(), homeBody_);
  tagline_->setObjectName(QStringLiteral("HomeTagline"));
  TextStyle taglineStyle = theme.textTheme.bodyLarge;
  taglineStyle.color = theme.inks.secondary.rgba();
  tagline_->setTextStyle(taglineStyle);
  tagline_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(tagline_, 0, Qt::AlignHCenter);

  column->addSpacing(24);
  auto* ways = new QHBoxLayout;
  ways->setSpacing(10);
  ways->addStretch(1);
  scriptSwitch_ = new QPushButton(homeBody_);
  scriptSwitch_->setObjectName(QStringLiteral("DiscoveryScriptToggle"));
  setButtonKind(scriptSwitch_, ButtonKind::Outlined);
  scriptSwitch_->setCursor(Qt::PointingHandCursor);
  ways->addWidget(scriptSwitch_);
  // The sign-in screens, the settings and the bookshelf are reached from
  // the profile tab; the home keeps the demo book.
  demoBookButton_ = new QPushButton(homeBody_);
  demoBookButton_->setObjectName(QStringLiteral("OpenDemoBookButton"));
  setButtonKind(demoBookButton_, ButtonKind::Outlined);
  demoBookButton_->setCursor(Qt::PointingHandCursor);
  ways->addWidget(demoBookButton_);
  ways->addStretch(1);
  column->addLayout(ways);
  column->addSpacing(16);
  rowsList_ = new HomeRowsList(homeState_, settings_, homeBody_);
  column->addWidget(rowsList_);
  column->addSpacing(16);
  bookSummaries_ = new BookSummaryShelfState(this);
  bookSummaryShelf_ = new BookSummaryShelf(bookSummaries_, homeBody_);
  column->addWidget(bookSummaryShelf_);
  column->addStretch(2);
  homeScroll_->setWidget(homeBody_);
  // The scroll area fills what it holds; the page paints the ground.
  homeBody_->setAutoFillBackground(false);

  connect(demoBookButton_, &QPushButton::clicked, this, [this] {
    // The one record the reader and everything after it share.
    auto book = std::make_shared<BookModel>();
    book->id = kDemoBookId;
    book->title = QStringLiteral("Қара сөздер");
    spawn(Routes::current().openReader(this, std::move(book)), QStringLiteral("demo book"));
  });
  connect(scriptSwitch_, &QPushButton::clicked, this, [this] {
    if (!settings_) return;
    spawn(settings_->setUseToteScript(!settings_->useToteScript()), QStringLiteral("script switch"));
  });

  // The home's own list tells the idle gate when it scrolls; a scroll ends
  // when the list has been still for a moment or the thumb is let go.
  QScrollBar* bar = homeScroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &HomePage::noteScroll);
  connect(bar, &QScrollBar::sliderPressed, this, [this] { homeState_->setScrolling(true); });
  connect(bar, &QScrollBar::sliderReleased, this, [this] {
    scrollEnd_.cancel();
    homeState_->setScrolling(false);
  });
  return homeScroll_;
}

void HomePage::noteScroll() {
  homeState_->setScrolling(true);
  const QPointer<HomePage> self(this);
  scrollEnd_.start(kScrollEndMs, [self] {
    if (self && !self->homeScroll_->verticalScrollBar()->isSliderDown()) self->homeState_->setScrolling(false);
  });
}

void HomePage::refreshBookSummaries() {
  bookSummaries_->refresh();
}

void HomePage::startHome() {
  homeState_->startUp();
}

// --- Tabs ------------------------------------------------------------------------------

HomeRootTab HomePage::currentTab() const {
  return tabs_->current();
}

QWidget* HomePage::tabView(HomeRootTab tab) const {
  return tabViews_[std::size_t(homeRootTabIndex(tab))];
}

QString HomePage::aiHubStateKey() const {
  return HomeRootTabsState::aiHubStateKey(homeState_->user());
}

void HomePage::selectTab(HomeRootTab tab) {
  // A scroll cut off by the switch must not hold the home's queue.
  if (tab != tabs_->current()) homeState_->setScrolling(false);
  tabs_->select(tab, settings_ && settings_->useToteScript());
}

void HomePage::selectTabIndex(int index) {
  if (const std::optional<HomeRootTab> tab = homeRootTabAt(index)) selectTab(*tab);
}

void HomePage::buildTab(HomeRootTab tab) {
  const std::size_t index = std::size_t(homeRootTabIndex(tab));
  if (built_[index]) return;
  QWidget* made = nullptr;
  switch (tab) {
    case HomeRootTab::media: {
      MediaTabArgs args;
      args.user = homeState_->user();
      args.firstFlag = false;
      args.secondFlag = true;
      const QPointer<HomePage> self(this);
      args.onBookSummaries = [self](const QList<MediaBookSummary>& summaries) {
        if (self) emit self->mediaBookSummariesLoaded(summaries);
      };
      if (parts_.tabs.media) made = parts_.tabs.media(args, stack_);
      break;
    }
    case HomeRootTab::ai: {
      aiHubKey_ = aiHubStateKey();
      if (parts_.tabs.ai)
        aiHub_ =
            parts_.tabs.ai(aiHubKey_, tabs_->current() == HomeRootTab::ai && !isForcedUpdate(), kAiBottomInset, stack_);
      made = aiHub_.view;
      break;
    }
    case HomeRootTab::profile:
      if (parts_.tabs.profile) made = parts_.tabs.profile(stack_);
      break;
    case HomeRootTab::home: break;
  }
  if (!made) return;
  QWidget* box = tabViews_[index];
  stack_->insertWidget(int(index), made);
  stack_->removeWidget(box);
  box->deleteLater();
  tabViews_[index] = made;
  built_[index] = true;
}

void HomePage::rebuildAiHub() {
  if (!tabs_->isVisited(HomeRootTab::ai) || aiHubStateKey() == aiHubKey_) return;
  // A fresh hub for the new user or roles, in the old one's place.
  const std::size_t index = std::size_t(homeRootTabIndex(HomeRootTab::ai));
  QWidget* old = tabViews_[index];
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("HomeTabPlaceholder"));
  const bool shown = stack_->currentWidget() == old;
  stack_->insertWidget(int(index), box);
  stack_->removeWidget(old);
  tabViews_[index] = box;
  built_[index] = false;
  aiHub_ = AiHubTab{};
  old->deleteLater();
  buildTab(HomeRootTab::ai);
  if (shown) stack_->setCurrentIndex(int(index));
}

void HomePage::onTabChanged(HomeRootTab current, HomeRootTab previous) {
  homeState_->setScrolling(false);
  QWidget* from = tabView(previous);
  buildTab(current);
  QWidget* to = tabView(current);
  stack_->setCurrentWidget(to);
  bar_->setCurrentTab(current);
  if (aiHub_.setActive) aiHub_.setActive(current == HomeRootTab::ai && !isForcedUpdate());
  followOverlays();

  ensureTabAnimation();
  tabAnimation_->stop();
  if (ReducedMotion::enabled()) {
    tabAnimation_->setCurrentTime(tabAnimation_->duration());
    transition_->hide();
    transition_->clear();
    stack_->setUpdatesEnabled(true);
  } else {
    startTransition(from, to);
  }

  if (current == HomeRootTab::profile) {
    homeState_->queueHomeTask(
        QStringLiteral("profile"), [state = QPointer<HomePageState>(homeState_)] { return state->loadUserStatus(); },
        0);
  } else if (current == HomeRootTab::home) {
    homeState_->run(homeState_->loadContinueBooks(), QStringLiteral("continue books"));
    homeState_->queueHomeTask(
        QStringLiteral("recommendations"),
        [state = QPointer<HomePageState>(homeState_), refresh = parts_.refreshRecommendations]() -> QCoro::Task<void> {
          if (state && refresh) {
            QCoro::Task<void> work = refresh(*state);
            co_await work;
          }
        },
        0);
  }
}

void HomePage::ensureTabAnimation() {
  if (tabAnimation_) return;
  tabAnimation_ = new QVariantAnimation(this);
  tabAnimation_->setObjectName(QStringLiteral("TabAnimation"));
  tabAnimation_->setDuration(HomeTabTransition::kDurationMs);
  tabAnimation_->setStartValue(0.0);
  tabAnimation_->setEndValue(1.0);
  tabAnimation_->setCurrentTime(HomeTabTransition::kDurationMs);
  connect(tabAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { transition_->setProgress(value.toReal()); });
  connect(tabAnimation_, &QVariantAnimation::finished, this, [this] {
    transition_->hide();
    transition_->clear();
    stack_->setUpdatesEnabled(true);
  });
}

qreal HomePage::tabAnimationValue() const {
  return tabAnimation_ ? tabAnimation_->currentValue().toReal() : 1.0;
}

void HomePage::startTransition(QWidget* from, QWidget* to) {
  // Both tabs as pictures; the live views stay still underneath until the
  // switch has run.
  stack_->setUpdatesEnabled(true);
  to->setGeometry(stack_->rect());
  to->ensurePolished();
  if (QLayout* layout = to->layout()) layout->activate();
  const QPixmap fromPicture = HomeTabTransition::snapshot(from);
  const QPixmap toPicture = HomeTabTransition::snapshot(to);
  const bool dark = settings_ && settings_->isDarkMode();
  transition_->setSnapshots(fromPicture, toPicture, tabs_->slideDirection(), AppTheme::forMode(dark).surfaces.ground);
  transition_->setGeometry(stack_->geometry());
  transition_->setProgress(0);
  transition_->show();
  transition_->raise();
  bar_->raise();
  editorButton_->raise();
  stack_->setUpdatesEnabled(false);
  tabAnimation_->setCurrentTime(0);
  tabAnimation_->start();
}

// --- Overlays ----------------------------------------------------------------------------

bool HomePage::isForcedUpdate() const {
  const std::optional<UpdateInfo>& info = homeState_->updateInfo();
  return info && info->isForceUpdate;
}

bool HomePage::isStaffUser() const {
  const std::optional<UserModel>& user = homeState_->user();
  return user && (user->isAdmin() || user->isEditor());
}

void HomePage::followScript() {
  const bool toteOn = settings_ && settings_->useToteScript();
  setLayoutDirection(toteOn ? Qt::RightToLeft : Qt::LeftToRight);
  scriptSwitch_->setText(ToteTextTransformer::transform(settings_, scriptSwitchText(toteOn)));
  demoBookButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Үлгі кітап")));
  editorButton_->setText(ToteTextTransformer::transform(settings_, QStringLiteral("Редактор")));
  const QString tip = ToteTextTransformer::transform(settings_, floatingToggleTooltip(toteOn));
  scriptToggle_->setToolTip(tip);
  scriptToggle_->button()->setToolTip(tip);
  bar_->setSoundEnabled(settings_ && settings_->navigationSoundEnabled());
  placeLayers();
}

void HomePage::followUpdate() {
  const std::optional<UpdateInfo>& info = homeState_->updateInfo();
  const bool shown = homeState_->updateNoticeShown() && info.has_value();
  if (updateCard_ && (!shown || !(updateCard_->info() == *info))) {
    // Later: the card's own button may be what asked for this.
    updateCard_->hide();
    updateCard_->deleteLater();
    updateCard_ = nullptr;
  }
  if (shown && !updateCard_) {
    updateCard_ = new UpdateNotification(*info, settings_, this);
    connect(updateCard_, &UpdateNotification::dismissRequested, this, [this] {
      // A forced update's card has no way to be put off.
      if (!isForcedUpdate()) homeState_->dismissUpdateNotification();
    });
    connect(updateCard_, &UpdateNotification::updateRequested, this, &HomePage::updateRequested);
    updateCard_->show();
  }
  const bool forced = isForcedUpdate();
  blocker_->setBlocking(forced);
  veil_->setVisible(forced);
  if (aiHub_.setActive) aiHub_.setActive(tabs_->current() == HomeRootTab::ai && !forced);
  followOverlays();
}

void HomePage::followUser() {
  rebuildAiHub();
  followOverlays();
}

void HomePage::followOverlays() {
  const HomeRootTab tab = tabs_->current();
  const bool forced = isForcedUpdate();
  editorButton_->setVisible(isStaffUser() && tab == HomeRootTab::home && !forced);
  scriptToggle_->setVisible(!forced && (tab == HomeRootTab::ai || tab == HomeRootTab::profile));
  placeLayers();
}

void HomePage::placeLayers() {
  const QRect all = rect();
  pageFrame_->setGeometry(all);
  stack_->setGeometry(pageFrame_->rect());
  ground_->setGeometry(pageFrame_->rect());
  if (transition_->isVisible()) transition_->setGeometry(stack_->geometry());
  const int barHeight = HomeRootNavigationBar::barHeight();
  bar_->setGeometry(0, height() - barHeight, width(), barHeight);
  if (editorButton_->isVisible()) {
    const QSize hint = editorButton_->sizeHint().expandedTo(QSize(0, 48));
    const int x = layoutDirection() == Qt::RightToLeft ? kCardSide : width() - kCardSide - hint.width();
    editorButton_->setGeometry(x, height() - barHeight - kEditorGap - hint.height(), hint.width(), hint.height());
  }
  blocker_->setGeometry(all);
  veil_->setGeometry(all);
  if (updateCard_) {
    const int available = std::max(0, width() - 2 * kCardSide);
    const int cardWidth = std::min(available, UpdateNotification::kMaxWidth);
    const int cardHeight = std::min(updateCard_->heightForWidth(cardWidth), std::max(0, height() - 2 * kCardBottom));
    updateCard_->setGeometry(kCardSide + (available - cardWidth) / 2, height() - kCardBottom - cardHeight, cardWidth,
                             cardHeight);
  }
  const QSize toggle = scriptToggle_->sizeHint();
  scriptToggle_->setGeometry(width() - kToggleRight - toggle.width(), kToggleTop, toggle.width(), toggle.height());
  // The paint order is the stacking order above.
  blocker_->raise();
  veil_->raise();
  if (updateCard_) updateCard_->raise();
  scriptToggle_->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

void HomePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::forMode(settings_ && settings_->isDarkMode()).surfaces.ground);
}

}  // namespace maralen
