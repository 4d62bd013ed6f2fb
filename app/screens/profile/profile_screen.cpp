#include "screens/profile/profile_screen.h"

#include "controllers/settings_controller.h"
#include "services/user_service.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "utils/async.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/profile/profile_header_card.h"
#include "widgets/profile/profile_login_prompt.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/profile/profile_stand_in_sheet.h"
#include "widgets/profile/support_contact_panel.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/routes.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/spinner.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace maralen {
namespace {

constexpr int kBlockSpacing = 16;

struct RowLook {
  ProfileIcon icon;
  QRgb color;
};

RowLook lookOf(ProfileScreenState::MenuAction action) {
  using A = ProfileScreenState::MenuAction;
  switch (action) {
    case A::Purchases: return {ProfileIcon::ShoppingBag, profile_colors::kDarkGreen};
    case A::Saved: return {ProfileIcon::Bookmark, profile_colors::kDarkGreen};
    case A::Liked: return {ProfileIcon::Heart, profile_colors::kDarkGreen};
    case A::Settings: return {ProfileIcon::Settings, profile_colors::kDarkGreen};
    case A::DeleteAccount: return {ProfileIcon::DeleteForever, profile_colors::kRedAccent};
    case A::Logout: return {ProfileIcon::Logout, profile_colors::kRed};
  }
  return {ProfileIcon::ChevronRight, profile_colors::kDarkGreen};
}

ConfirmDialog::Options optionsOf(const ProfileScreenState::Question& question) {
  ConfirmDialog::Options options;
  options.title = question.title;
  options.text = question.text;
  options.yesLabel = question.yesLabel;
  options.noLabel = question.noLabel;
  options.destructive = true;
  return options;
}

}  // namespace

ProfileScreen::ProfileScreen(QWidget* parent) : QWidget(parent), state_(new ProfileScreenState(this)) {
  setObjectName(QStringLiteral("ProfileScreen"));
  setFocusPolicy(Qt::StrongFocus);
  pages_ = new QStackedWidget;
  pages_->setAttribute(Qt::WA_TranslucentBackground);
  auto* waiting = new QWidget;
  auto* centred = new QVBoxLayout(waiting);
  spinner_ = new Spinner(waiting);
  spinner_->setObjectName(QStringLiteral("ProfileSpinner"));
  centred->addStretch(1);
  centred->addWidget(spinner_, 0, Qt::AlignCenter);
  centred->addStretch(1);
  pages_->addWidget(waiting);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ProfileScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("ProfileColumn"));
  auto* blocks = new QVBoxLayout(column_);
  blocks->setContentsMargins(20, 20, 20, 110);
  blocks->setSpacing(kBlockSpacing);
  header_ = new ProfileHeaderCard(column_);
  blocks->addWidget(header_);

  signedInPart_ = new QWidget(column_);
  signedInPart_->setObjectName(QStringLiteral("ProfileSignedInPart"));
  signedInColumn_ = new QVBoxLayout(signedInPart_);
  signedInColumn_->setContentsMargins(0, 0, 0, 0);
  signedInColumn_->setSpacing(kBlockSpacing);
  // The support panel goes first, made for each user (index 0).
  for (const char* name :
       {"ReadingReminderPanel", "Statistics", "MediaActivity", "ReaderActivity", "Usage", "AiGeneration"})
    signedInColumn_->addWidget(makeSlot(QString::fromLatin1(name), signedInPart_));
  menu_ = new ProfileMenuSection(signedInPart_);
  for (const ProfileScreenState::MenuRow& row : ProfileScreenState::menuRows()) {
    const RowLook look = lookOf(row.action);
    ProfileMenuItem* item = menu_->addItem(look.icon, row.title, row.subtitle, QColor::fromRgb(look.color));
    connect(item, &QAbstractButton::clicked, this, [this, action = row.action] { activate(action); });
  }
  signedInColumn_->addWidget(menu_);
  blocks->addWidget(signedInPart_);

  loginPrompt_ = new ProfileLoginPrompt(column_);
  blocks->addWidget(loginPrompt_);
  blocks->addWidget(makeSlot(QStringLiteral("Version"), column_));
  blocks->addStretch(1);
  scroll_->setWidget(column_);
  pullArea_ = new PullToRefreshArea(scroll_);
  pullArea_->setObjectName(QStringLiteral("ProfilePullToRefresh"));
  pullArea_->setIndicatorColor(QColor::fromRgb(profile_colors::kDarkGreen));
  connect(pullArea_, &PullToRefreshArea::refreshPulled, this,
          [this] { spawn(refresh(), QStringLiteral("profile refresh")); });
  pages_->addWidget(pullArea_);

  backdrop_ = new AppBackdrop(pages_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop_);

  connect(header_, &ProfileHeaderCard::copyIdRequested, state_, &ProfileScreenState::copyUserId);
  connect(loginPrompt_, &ProfileLoginPrompt::loginRequested, this,
          [this] { spawn(navigateToLogin(), QStringLiteral("profile sign-in")); });
  connect(loginPrompt_, &ProfileLoginPrompt::registerRequested, this,
          [this] { spawn(navigateToRegister(), QStringLiteral("profile registration")); });
  connect(state_, &ProfileScreenState::changed, this, &ProfileScreen::scheduleRebuild);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &ProfileScreen::scheduleRebuild);
  rebuild();
  state_->start();
}

ProfileScreen::~ProfileScreen() {
  state_->dispose();
}

QWidget* ProfileScreen::makeSlot(const QString& name, QWidget* parent) {
  auto* slot = new QWidget(parent);
  slot->setObjectName(QStringLiteral("ProfileSlot") + name);
  slot->setProperty("slotName", name);
  // Empty until its card arrives: hidden, so it takes no room or spacing.
  slot->setProperty("applies", false);
  slot->hide();
  slots_ << slot;
  return slot;
}

QWidget* ProfileScreen::cardSlot(const QString& name) const {
  for (QWidget* slot : slots_)
    if (slot->property("slotName").toString() == name) return slot;
  return nullptr;
}

void ProfileScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    rebuild();
  });
}

void ProfileScreen::rebuild() {
  ++rebuilds_;
  const ProfileScreenState& s = *state_;
  pages_->setCurrentIndex(s.isLoading() ? 0 : 1);
  const bool signedIn = s.isSignedIn();
  ProfileHeaderCard::Content content;
  content.signedIn = signedIn;
  content.name = s.displayName();
  if (s.currentUser() && s.currentUser()->email && !s.currentUser()->email->isEmpty())
    content.email = s.currentUser()->email;
  content.userId = signedIn ? *s.currentUser()->id : QString();
  content.avatarUrl = s.currentUser() ? s.currentUser()->avatarUrl() : QString();
  content.versionLabel = s.appVersion().isEmpty() ? QString() : s.versionLabel();
  content.updateAvailable = s.availableUpdate().has_value();
  header_->setContent(content);

  if (signedIn && (!support_ || !(support_->user() == *s.currentUser()))) {
    delete support_;
    support_ = new SupportContactPanel(*s.currentUser(), signedInPart_);
    signedInColumn_->insertWidget(0, support_);
  } else if (!signedIn && support_) {
    delete support_;
    support_ = nullptr;
  }
  signedInPart_->setVisible(signedIn);
  for (QWidget* slot : slots_) {
    const QString name = slot->property("slotName").toString();
    bool applies = name == QStringLiteral("Version") || signedIn;
    if (name == QStringLiteral("Usage")) applies = applies && s.showsUsageCard();
    if (name == QStringLiteral("AiGeneration")) applies = applies && s.canUseAiArticleGeneration();
    slot->setProperty("applies", applies);
    slot->setVisible(applies && !slot->children().isEmpty());
  }
  loginPrompt_->setVisible(!signedIn);
}

void ProfileScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5 && !state_->isLoading()) {
    spawn(refresh(), QStringLiteral("profile refresh"));
    return;
  }
  QWidget::keyPressEvent(event);
}

QCoro::Task<void> ProfileScreen::refresh() {
  // A pull while one refresh runs joins it.
  if (refreshing_) co_return;
  QPointer<ProfileScreen> self(this);
  refreshing_ = true;
  pullArea_->setRefreshing(true);
  QCoro::Task<void> running = state_->refresh();
  co_await running;
  if (!self) co_return;
  refreshing_ = false;
  pullArea_->setRefreshing(false);
}

void ProfileScreen::activate(ProfileScreenState::MenuAction action) {
  using A = ProfileScreenState::MenuAction;
  switch (action) {
    case A::Purchases:
    case A::Saved:
    case A::Liked:
      for (const ProfileScreenState::MenuRow& row : ProfileScreenState::menuRows())
        if (row.action == action) ProfileStandInSheet::open(row.title, this);
      return;
    case A::Settings: openSettingsDialog(); return;
    case A::DeleteAccount: spawn(handleDeleteAccount(), QStringLiteral("profile account deletion")); return;
    case A::Logout: spawn(handleLogout(), QStringLiteral("profile sign-out")); return;
  }
}

void ProfileScreen::openSettingsDialog() {
  if (SettingsController* settings = SettingsController::existing()) settings->showSettingsDialog(this);
}

QCoro::Task<void> ProfileScreen::handleLogout() {
  QPointer<ProfileScreen> self(this);
  const bool yes = co_await ConfirmDialog::ask(this, optionsOf(ProfileScreenState::logoutQuestion()));
  if (!yes || !self) co_return;
  QCoro::Task<void> leaving = state_->logout();
  co_await leaving;
}

QCoro::Task<void> ProfileScreen::handleDeleteAccount() {
  QPointer<ProfileScreen> self(this);
  const bool yes = co_await ConfirmDialog::ask(this, optionsOf(ProfileScreenState::deleteAccountQuestion()));
  if (!yes || !self) co_return;
  if (MessageBar* shown = MessageBar::current(window())) shown->dismiss();
  QCoro::Task<void> deleting = state_->deleteAccount();
  co_await deleting;
}

QCoro::Task<void> ProfileScreen::navigateToLogin() {
  return openSignInScreen(false);
}

QCoro::Task<void> ProfileScreen::navigateToRegister() {
  return openSignInScreen(true);
}

QCoro::Task<void> ProfileScreen::openSignInScreen(bool registering) {
  QPointer<ProfileScreen> self(this);
  // The screens close with true after a sign-in, which always announces a
  // session change: one that leaves a session open while the screen was up
  // is that result.
  auto changes = std::make_shared<int>(0);
  QObject watcher;
  connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, &watcher, [changes] { ++*changes; });
  QCoro::Task<void> opening =
      registering ? Routes::current().openRegistration(this) : Routes::current().openSignIn(this);
  co_await opening;
  if (!self) co_return;
  state_->signInScreenClosed(*changes > 0 && !UserService::isSessionEnded());
}

}  // namespace maralen
