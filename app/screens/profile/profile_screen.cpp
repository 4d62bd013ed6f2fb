/*
 * Builds the profile page as a column of cards and fills them from ProfileScreenState, which holds
 * the data and does the work. State signals go through scheduleRebuild() to rebuild(), which
 * pushes the whole state into the cards and hides what does not apply to the present user. Taps go
 * the other way: cards and menu rows start coroutines that wait for the state, a sheet, a dialog
 * or a route, and check that the screen still exists before using it again. Most cards sit in
 * named slots that fix their order. A theme change replaces the column and refills it from the
 * same state.
 */
#include "screens/profile/profile_screen.h"

#include "controllers/profile/profile_sheet_list_model.h"
#include "controllers/settings_controller.h"
#include "services/user_service.h"
#include "theme/app_theme.h"
#include "theme/list_tokens.h"
#include "theme/profile_colors.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/profile/app_version_card.h"
#include "widgets/profile/profile_header_card.h"
#include "widgets/profile/profile_login_prompt.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/profile/profile_periphery_cards.h"
#include "widgets/profile/profile_sheet.h"
#include "widgets/profile/profile_stats_section.h"
#include "widgets/profile/reader_activity_card.h"
#include "widgets/profile/reading_reminder_panel.h"
#include "widgets/profile/support_contact_panel.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/routes.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/spinner.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace maralen {
namespace {

constexpr int kBlockSpacing = 16;

// What the screen adds to a menu row; the titles and the order come from
// ProfileScreenState::menuRows().
struct RowLook {
  ProfileIcon icon;
  QRgb color;
};

// The switch has no default, so a compiler that checks enum switches can report a newly added
// action. The return after it covers values outside the enumerators.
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

// Marks whatever question it gets as destructive. It serves book removal, sign-out and account
// deletion; a harmless question should not go through it.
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
  // Lets the page itself take the keyboard focus, so F5 can reach keyPressEvent().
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
  // Becomes page 0, and the pull area added further down becomes page 1. rebuild() picks the page
  // by these numbers, so the order of the two additions matters.
  pages_->addWidget(waiting);

  // The frame first, the column last: a widget tree given a new parent is
  // walked whole to pass the style sheets on (and restyled whole where it
  // has a sheet of its own), so the many views of the column are placed
  // once, in their final parent.
  backdrop_ = new AppBackdrop(pages_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop_);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ProfileScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pullArea_ = new PullToRefreshArea(scroll_, pages_);
  pullArea_->setObjectName(QStringLiteral("ProfilePullToRefresh"));
  pullArea_->setIndicatorColor(QColor::fromRgb(profile_colors::kDarkGreen));
  connect(pullArea_, &PullToRefreshArea::refreshPulled, this,
          [this] { spawn(refresh(), QStringLiteral("profile refresh")); });
  pages_->addWidget(pullArea_);
  scroll_->setStyleSheet(style_sheets::clearScrollAreaAndPage());
  scroll_->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  // Needs scroll_ to exist already, as it reads the viewport's width.
  buildColumn();
  scroll_->setWidget(column_);

  connect(state_, &ProfileScreenState::generatedArticleOpenRequested, this,
          [this](const QString& id, const QString& title) {
            spawn(openArticle(id, title, true), QStringLiteral("profile generated article"));
          });
  connect(state_, &ProfileScreenState::changed, this, &ProfileScreen::scheduleRebuild);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // The controller may not exist; the page then works without following script and theme changes.
  if (SettingsController* settings = SettingsController::existing()) {
    connect(settings, &SettingsController::scriptChanged, this, &ProfileScreen::scheduleRebuild);
    // A script change needs a refill of the same cards, whereas a theme change needs new cards.
    connect(settings, &SettingsController::themeChanged, this, &ProfileScreen::followTheme);
  }
  // The signals are connected and the first fill is done before start(), so no change it announces
  // is missed and the page is not blank until then.
  rebuild();
  state_->start();
}

// Makes the whole column anew. It runs from the constructor and again from followTheme(), so it
// may not assume that the members it sets are empty.
void ProfileScreen::buildColumn() {
  // On a second run these still point into the old column, which owns the widgets and deletes them
  // itself. Were they kept, cardSlot() would find the old slots first and rebuild() would not make
  // a support panel for the new column.
  slots_.clear();
  support_ = nullptr;
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("ProfileColumn"));
  // Given a size, the scroll area does not measure the whole column for a
  // first one when it takes it: it sizes the column to its viewport itself.
  column_->resize(scroll_->viewport()->width(), 0);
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
    // The action is captured by value because row refers to a list element that is gone after the
    // loop. The connection ends when the item is deleted with its column.
    connect(item, &QAbstractButton::clicked, this, [this, action = row.action] { activate(action); });
  }
  signedInColumn_->addWidget(menu_);
  blocks->addWidget(signedInPart_);

  loginPrompt_ = new ProfileLoginPrompt(column_);
  blocks->addWidget(loginPrompt_);
  blocks->addWidget(makeSlot(QStringLiteral("Version"), column_));
  // The slots already fix the order on the page, so the cards can be made in a different order
  // here. They start without a parent and get one in placeInSlot().
  stats_ = new ProfileStatsSection;
  placeInSlot(QStringLiteral("Statistics"), stats_);
  activity_ = new ReaderActivityCard;
  placeInSlot(QStringLiteral("ReaderActivity"), activity_);
  version_ = new AppVersionCard;
  placeInSlot(QStringLiteral("Version"), version_);
  media_ = new MediaActivityCard;
  placeInSlot(QStringLiteral("MediaActivity"), media_);
  usage_ = new AiUsageCard;
  placeInSlot(QStringLiteral("Usage"), usage_);
  aiCard_ = new AiArticleGenerationCard;
  placeInSlot(QStringLiteral("AiGeneration"), aiCard_);
  blocks->addStretch(1);
  // Tile numbers follow the tiles array in rebuild(): 0 is reading books, 1 is liked and the
  // default case is saved. Changing one order means changing the other.
  connect(stats_, &ProfileStatsSection::tileTapped, this, [this](int tile) {
    switch (tile) {
      case 0: spawn(openReadingBookshelf(), QStringLiteral("profile reading bookshelf")); return;
      case 1: spawn(openLikedArticlesSheet(), QStringLiteral("profile liked sheet")); return;
      default: spawn(openSavedItemsSheet(), QStringLiteral("profile saved sheet")); return;
    }
  });
  connect(activity_, &ReaderActivityCard::articleRequested, this, [this](const QString& id, const QString& title) {
    spawn(openArticle(id, title, true), QStringLiteral("profile activity article"));
  });
  connect(media_, &MediaActivityCard::entryRequested, this, [this](const MediaProgressEntry& entry) {
    spawn(openContinueMediaEntry(entry), QStringLiteral("profile continue media"));
  });
  connect(aiCard_, &AiArticleGenerationCard::countChosen, state_, &ProfileScreenState::setAiArticleCount);
  connect(aiCard_, &AiArticleGenerationCard::startRequested, this,
          [this] { state_->run(state_->startAiGeneration(), QStringLiteral("profile AI generation")); });
  connect(header_, &ProfileHeaderCard::copyIdRequested, state_, &ProfileScreenState::copyUserId);
  connect(loginPrompt_, &ProfileLoginPrompt::loginRequested, this,
          [this] { spawn(navigateToLogin(), QStringLiteral("profile sign-in")); });
  connect(loginPrompt_, &ProfileLoginPrompt::registerRequested, this,
          [this] { spawn(navigateToRegister(), QStringLiteral("profile registration")); });
}

void ProfileScreen::followTheme() {
  // The cards take their colours when they are made: a new set in the new
  // theme replaces them, filled from the state, at the same place.
  const int offset = scroll_->verticalScrollBar()->value();
  // Takes the old column out first, since setWidget() would delete it at once. With deleteLater()
  // a handler of one of its widgets that is still running can finish.
  QWidget* old = scroll_->takeWidget();
  buildColumn();
  scroll_->setWidget(column_);
  if (old) old->deleteLater();
  rebuild();
  // The scroll bar limits a value to its range, which depends on the column's height. Setting 600
  // while the range still ended at 0 would jump to the top, so the column gets its size first.
  column_->adjustSize();
  scroll_->verticalScrollBar()->setValue(offset);
}

// The state is a child object, deleted after this body; dispose() runs while the cards still
// exist.
ProfileScreen::~ProfileScreen() {
  state_->dispose();
}

// The plain name goes into the slotName property, which cardSlot() and rebuild() compare; the
// object name carries a prefix. slots_ does not own the slots, their parent does.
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

void ProfileScreen::placeInSlot(const QString& name, QWidget* card) {
  // The name must have been given to makeSlot() before: cardSlot() returns null for an unknown
  // one, and the slot is used here without a check.
  QWidget* slot = cardSlot(name);
  // The cast holds because slots get no other kind of layout, neither here nor in rebuild().
  auto* box = slot->layout() ? static_cast<QVBoxLayout*>(slot->layout()) : new QVBoxLayout(slot);
  box->setContentsMargins(0, 0, 0, 0);
  card->setParent(slot);
  box->addWidget(card);
}

QWidget* ProfileScreen::cardSlot(const QString& name) const {
  for (QWidget* slot : slots_)
    if (slot->property("slotName").toString() == name) return slot;
  return nullptr;
}

// Folds several signals of one event-loop turn into one rebuild: the first queues the timer and
// the rest return at once.
void ProfileScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change signalled while it runs queues another pass.
    rebuildPending_ = false;
    rebuild();
  });
}

// Pushes the complete state each time instead of tracking what changed, so it can run at any
// moment, also right after buildColumn() has made empty cards.
void ProfileScreen::rebuild() {
  ++rebuilds_;
  const ProfileScreenState& s = *state_;
  // Page 0 is the spinner, page 1 the column. The cards below are filled even while the spinner
  // shows.
  pages_->setCurrentIndex(s.isLoading() ? 0 : 1);
  const bool signedIn = s.isSignedIn();
  ProfileHeaderCard::Content content;
  content.signedIn = signedIn;
  content.name = s.displayName();
  // A missing and an empty address are treated alike: the content's email stays unset.
  if (s.currentUser() && s.currentUser()->email && !s.currentUser()->email->isEmpty())
    content.email = s.currentUser()->email;
  // Relies on isSignedIn() being true only when there is a user with an id, since both optionals
  // are read unchecked.
  content.userId = signedIn ? *s.currentUser()->id : QString();
  content.avatarUrl = s.currentUser() ? s.currentUser()->avatarUrl() : QString();
  content.versionLabel = s.appVersion().isEmpty() ? QString() : s.formattedAppVersionLabel();
  content.updateAvailable = s.availableUpdate().has_value();
  header_->setContent(content);

  // The panel is bound to one user, so it is remade when the user differs by value and kept
  // otherwise. It goes in at index 0, above the slots.
  if (signedIn && (!support_ || !(support_->user() == *s.currentUser()))) {
    delete support_;
    support_ = new SupportContactPanel(*s.currentUser(), signedInPart_);
    signedInColumn_->insertWidget(0, support_);
  } else if (!signedIn && support_) {
    delete support_;
    support_ = nullptr;
  }
  // The reading reminders' card, in its slot below the support entry.
  if (QWidget* slot = cardSlot(QStringLiteral("ReadingReminderPanel"))) {
    // The panel is looked up among the slot's children instead of being kept in a member. After a
    // theme change the new slot is empty, the lookup gives null and a new panel is made.
    auto* reminders = slot->findChild<ReadingReminderPanel*>(QString(), Qt::FindDirectChildrenOnly);
    if (signedIn && reminders) {
      // Unlike the support panel, this one is kept when the user changes and is just told the new
      // one.
      reminders->setUser(*s.currentUser());
    } else if (signedIn) {
      if (!slot->layout()) (new QVBoxLayout(slot))->setContentsMargins(0, 0, 0, 0);
      slot->layout()->addWidget(new ReadingReminderPanel(*s.currentUser(), slot));
    } else {
      // After a sign-out; deleting null does nothing, so a guest page without a panel passes here
      // too.
      delete reminders;
    }
  }
  signedInPart_->setVisible(signedIn);
  for (QWidget* slot : slots_) {
    const QString name = slot->property("slotName").toString();
    // For a guest only Version applies. A signed-in reader gets all slots, except that Usage and
    // AiGeneration each need the state's consent as well.
    bool applies = name == QStringLiteral("Version") || signedIn;
    if (name == QStringLiteral("Usage")) applies = applies && s.showsUsageCard();
    if (name == QStringLiteral("AiGeneration")) applies = applies && s.canUseAiArticleGeneration();
    slot->setProperty("applies", applies);
    // A slot without children stays hidden even if it applies, which is why the reminder panel is
    // added before this loop.
    slot->setVisible(applies && !slot->children().isEmpty());
  }
  loginPrompt_->setVisible(!signedIn);

  // The same order as the tile numbers handled in buildColumn().
  const ProfileScreenState::StatTile tiles[] = {s.readingBooksTile(), s.likedTile(), s.savedTile()};
  for (int i = 0; i < 3; ++i) stats_->tile(i)->setCount(tiles[i].count, tiles[i].loading);
  ReaderActivityCard::Content activity;
  activity.percent = s.readerPercentile();
  activity.board = s.leaderboard();
  activity.liked = s.effectiveLikedCount();
  activity.saved = s.effectiveSavedCount();
  activity.read = s.readerReadCount();
  activity.memories = s.actionSnapshot().recentActions;
  activity_->setContent(activity);
  MediaActivityCard::Content media;
  media.summary = s.mediaProgressSummary();
  // Caps the list at kContinueMediaShown entries; a shorter list passes whole.
  media.entries = s.continueWatching().mid(0, ProfileScreenState::kContinueMediaShown);
  media_->setContent(media);
  AiUsageCard::Content usage;
  // Without an overview the card receives a default content, which also clears figures from an
  // earlier one.
  if (s.overview()) {
    const ProfileScreenState::UsageFigures figures = ProfileScreenState::usageFigures(*s.overview());
    usage.remaining = figures.remaining;
    usage.limit = figures.limit;
    usage.used = figures.used;
    usage.share = figures.share;
  }
  usage_->setContent(usage);
  AiArticleGenerationCard::Content ai;
  ai.count = s.aiArticleCount();
  ai.starting = s.isStartingAiGeneration();
  ai.busy = s.isAiGenerationBusy();
  const QString aiError = s.aiError().value_or(QString()).trimmed();
  // An error is enough to show the status part, so a start that failed before any job existed can
  // still be reported.
  ai.showStatus = s.aiJobStatus() || s.aiError();
  ai.statusText = ProfileScreenState::describeAiStatus(s.aiJobStatus());
  ai.statusColor = ProfileScreenState::statusColorForAi(s.aiJobStatus());
  ai.jobId = s.aiJobId().value_or(QString()).trimmed();
  ai.error = aiError;
  if (const std::optional<ArticleAiJobStatus>& job = s.aiJobStatus()) {
    ai.message = job->message.value_or(QString()).trimmed();
    ai.progressLabel = ProfileScreenState::buildAiProgressLabel(*job);
    // A running job shows the bar even before it reports a figure. The bar is then on while
    // progress stays empty, a pair the card has to handle.
    ai.showBar = job->isRunning() || job->progress.has_value();
    ai.progress = job->progress;
  }
  if (s.aiStatusUpdatedAt()) ai.updatedAt = ProfileScreenState::formatTime(*s.aiStatusUpdatedAt());
  aiCard_->setContent(ai);
  AppVersionCard::Content version;
  version.versionLabel = s.formattedAppVersionLabel();
  version.checking = s.isCheckingUpdate();
  if (s.availableUpdate()) version.updateVersion = s.availableUpdate()->version;
  version_->setContent(version);
}

void ProfileScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The sheets' faces get ready while the reader looks at the page.
  ProfileSheet::prepareFacesSoon(this);
}

void ProfileScreen::keyPressEvent(QKeyEvent* event) {
  // While the page is loading, F5 goes to the base class like any other key.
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
  // Set before the first wait, so a second pull or F5 sees it and starts nothing. It is also what
  // keeps the indicator from being switched off by an overlapping call.
  refreshing_ = true;
  pullArea_->setRefreshing(true);
  QCoro::Task<void> running = state_->refresh();
  co_await running;
  // If the screen is gone, so are the flag and the pull area.
  if (!self) co_return;
  refreshing_ = false;
  pullArea_->setRefreshing(false);
}

// Entry point of the menu rows. Liked and Saved open the same sheets as the statistics tiles.
// Settings runs directly, while the others are coroutines and need spawn().
void ProfileScreen::activate(ProfileScreenState::MenuAction action) {
  using A = ProfileScreenState::MenuAction;
  switch (action) {
    case A::Purchases: spawn(openPurchasedCourses(), QStringLiteral("profile my courses")); return;
    case A::Saved: spawn(openSavedItemsSheet(), QStringLiteral("profile saved sheet")); return;
    case A::Liked: spawn(openLikedArticlesSheet(), QStringLiteral("profile liked sheet")); return;
    case A::Settings: openSettingsDialog(); return;
    case A::DeleteAccount: spawn(handleDeleteAccount(), QStringLiteral("profile account deletion")); return;
    case A::Logout: spawn(handleLogout(), QStringLiteral("profile sign-out")); return;
  }
}

ProfileSheet* ProfileScreen::openSheet() const {
  return sheet_;
}

QCoro::Task<void> ProfileScreen::openReadingBookshelf() {
  QPointer<ProfileScreen> self(this);
  std::optional<QList<BookModel>> books = co_await state_->readingBookshelfList();
  // No list means that no sheet opens, whereas an empty list still opens one. The liked and saved
  // sheets follow the same rule.
  if (!self || !books) co_return;
  auto* model = new ProfileSheetListModel(ProfileSheetListModel::Sheet::ReadingBooks);
  model->setBooks(std::move(*books));
  co_await runSheet(model);
}

QCoro::Task<void> ProfileScreen::openLikedArticlesSheet() {
  QPointer<ProfileScreen> self(this);
  std::optional<QList<LikedArticleEntry>> liked = co_await state_->likedSheetList();
  if (!self || !liked) co_return;
  auto* model = new ProfileSheetListModel(ProfileSheetListModel::Sheet::Liked);
  model->setLiked(std::move(*liked));
  co_await runSheet(model);
}

QCoro::Task<void> ProfileScreen::openSavedItemsSheet() {
  QPointer<ProfileScreen> self(this);
  std::optional<ProfileScreenState::SavedSheetLists> lists = co_await state_->savedSheetLists();
  if (!self || !lists) co_return;
  auto* model = new ProfileSheetListModel(ProfileSheetListModel::Sheet::Saved);
  // This sheet mixes two kinds of rows, downloaded books and saved articles, which is why
  // openFromSheet() and removeFromSheet() ask for the kind of each row.
  model->setBooks(std::move(lists->books));
  model->setSaved(std::move(lists->articles));
  co_await runSheet(model);
}

// Shared end of the three sheet openers. It expects a filled model and finishes when the sheet has
// closed. Liked gets the red heart; the other two share the green bookmark.
QCoro::Task<void> ProfileScreen::runSheet(ProfileSheetListModel* model) {
  using Sheet = ProfileSheetListModel::Sheet;
  const Sheet kind = model->sheet();
  const ProfileIcon mark = kind == Sheet::Liked ? ProfileIcon::Heart : ProfileIcon::Bookmark;
  const QRgb color = kind == Sheet::Liked ? profile_colors::kHeartRed : profile_colors::kSavedGreen;
  // One sheet at a time.
  if (sheet_) sheet_->dismiss();
  // A guarded pointer, because the handlers below keep it and the sheet may be deleted before they
  // run.
  QPointer<ProfileSheet> sheet = new ProfileSheet(model, mark, QColor::fromRgb(color), this);
  sheet_ = sheet;
  connect(sheet, &ProfileSheet::openRequested, this, [this, sheet](int row) {
    if (sheet) openFromSheet(sheet, row);
  });
  connect(sheet, &ProfileSheet::removeRequested, this,
          [this, sheet](int row) { spawn(removeFromSheet(sheet, row), QStringLiteral("profile sheet removal")); });
  co_await sheet->showAndWait();
}

// Rows that are neither a book nor an article do nothing and leave the sheet open.
void ProfileScreen::openFromSheet(ProfileSheet* sheet, int row) {
  using Kind = ProfileSheetListModel::RowKind;
  const ProfileSheetListModel& model = *sheet->model();
  const Kind kind = model.kindAt(row);
  // The item opens once the sheet has gone.
  if (kind == Kind::Book) {
    // Copied out before dismiss(), since the model is reached through the sheet and may not
    // outlast it. The article branch copies its id and title for the same reason.
    BookModel book = model.bookAt(row);
    sheet->dismiss();
    spawn(openDownloadedBook(std::move(book)), QStringLiteral("profile downloaded book"));
  } else if (kind == Kind::LikedArticle || kind == Kind::SavedArticle) {
    const QString id = (kind == Kind::LikedArticle ? model.likedAt(row).articleId : model.savedAt(row).articleId);
    const QString title =
        (kind == Kind::LikedArticle ? model.likedAt(row).articleTitle : model.savedAt(row).articleTitle);
    sheet->dismiss();
    // With a blank id the sheet closes and nothing opens.
    if (!id.trimmed().isEmpty()) spawn(openArticle(id.trimmed(), title, false), QStringLiteral("profile article"));
  }
}

// Takes a guarded pointer because the reader can close the sheet while the question or the removal
// is pending.
QCoro::Task<void> ProfileScreen::removeFromSheet(QPointer<ProfileSheet> sheet, int row) {
  using Kind = ProfileSheetListModel::RowKind;
  if (!sheet) co_return;
  QPointer<ProfileScreen> self(this);
  const ProfileSheetListModel& model = *sheet->model();
  switch (model.kindAt(row)) {
    case Kind::Book: {
      // The entry is copied before the wait: another removal may finish meanwhile and shift the
      // rows. That is also why the row is later removed by id, not by number.
      const BookModel book = model.bookAt(row);
      // Only a book is asked about first; liked and saved articles are removed without a question.
      const bool yes = co_await ConfirmDialog::ask(this, optionsOf(ProfileScreenState::removeBookQuestion(book)));
      if (!yes || !self) co_return;
      const bool deleted = co_await state_->deleteDownloadedBook(book);
      // The row leaves the sheet after the state reports success, so a failed deletion keeps it
      // visible.
      if (deleted && sheet) sheet->model()->removeBook(book.id);
      co_return;
    }
    case Kind::LikedArticle: {
      const LikedArticleEntry entry = model.likedAt(row);
      const bool removed = co_await state_->removeLikedArticle(entry);
      // Past the wait only the guarded sheet is used, so the screen itself needs no check here.
      if (removed && sheet) sheet->model()->removeArticle(entry.articleId);
      co_return;
    }
    case Kind::SavedArticle: {
      const SavedArticleEntry entry = model.savedAt(row);
      const bool removed = co_await state_->removeSavedArticle(entry);
      if (removed && sheet) sheet->model()->removeArticle(entry.articleId);
      co_return;
    }
    default: co_return;
  }
}

// The strings are taken by value because the coroutine outlives the signal arguments they came
// from.
QCoro::Task<void> ProfileScreen::openArticle(QString articleId, QString title, bool fullSyncAfter) {
  QPointer<ProfileScreen> self(this);
  QCoro::Task<void> opening = Routes::current().openArticle(this, ArticleRoute{articleId, title});
  co_await opening;
  // Reached when the article page has closed. The flag is the caller's choice: true from the
  // activity card and generated articles, false from a sheet.
  if (self) state_->afterReturnFromItem(fullSyncAfter);
}

QCoro::Task<void> ProfileScreen::openContinueMediaEntry(MediaProgressEntry entry) {
  QPointer<ProfileScreen> self(this);
  std::optional<ProfileScreenState::MediaOpening> opening = co_await state_->resolveContinueMediaEntry(entry);
  // Without a resolved entry nothing opens, and the state is not told of a return.
  if (!self || !opening) co_return;
  // An entry that cannot go straight to the player opens its course page. Otherwise the lesson
  // page gets the playlist and the position in it.
  if (!opening->opensPlayer()) {
    QCoro::Task<void> course =
        Routes::current().openCourse(this, CourseRoute{opening->course.courseId, opening->course});
    co_await course;
  } else {
    LessonRoute lesson;
    lesson.courseId = opening->course.courseId;
    lesson.courseTitle = opening->course.title;
    // The route carries the playlist as JSON, so each item is converted here.
    for (const CourseContent& content : opening->playlist) lesson.playlist << content.toJson();
    lesson.position = opening->position;
    lesson.thumbnailUrl = opening->thumbnailUrl;
    lesson.course = opening->course;
    QCoro::Task<void> playing = Routes::current().openLesson(this, std::move(lesson));
    co_await playing;
  }
  // Both branches meet here, so the state hears of the return whichever page was open.
  if (self) state_->afterReturnFromItem(false);
}

QCoro::Task<void> ProfileScreen::openDownloadedBook(BookModel book) {
  QPointer<ProfileScreen> self(this);
  // Moves the coroutine's own copy into a shared object, which can live on in the reader
  // independently of this page.
  QCoro::Task<void> opening = Routes::current().openReader(this, std::make_shared<BookModel>(std::move(book)));
  co_await opening;
  if (self) state_->afterReturnFromItem(false);
}

QCoro::Task<void> ProfileScreen::openPurchasedCourses() {
  QPointer<ProfileScreen> self(this);
  QCoro::Task<void> opening = Routes::current().openMyCourses(this);
  co_await opening;
  // Returning from the course list asks for the full sync, unlike returning from a book or a
  // continued lesson.
  if (self) state_->afterReturnFromItem(true);
}

void ProfileScreen::openSettingsDialog() {
  if (SettingsController* settings = SettingsController::existing()) settings->showSettingsDialog(this);
}

QCoro::Task<void> ProfileScreen::handleLogout() {
  QPointer<ProfileScreen> self(this);
  const bool yes = co_await ConfirmDialog::ask(this, optionsOf(ProfileScreenState::logoutQuestion()));
  // Signing out needs a yes and a screen that still exists; otherwise the session is left alone.
  if (!yes || !self) co_return;
  QCoro::Task<void> leaving = state_->logout();
  co_await leaving;
}

QCoro::Task<void> ProfileScreen::handleDeleteAccount() {
  QPointer<ProfileScreen> self(this);
  const bool yes = co_await ConfirmDialog::ask(this, optionsOf(ProfileScreenState::deleteAccountQuestion()));
  if (!yes || !self) co_return;
  // Takes down a message still on show before the deletion starts, so it cannot be mistaken for
  // its result.
  if (MessageBar* shown = MessageBar::current(window())) shown->dismiss();
  QCoro::Task<void> deleting = state_->deleteAccount();
  co_await deleting;
}

QCoro::Task<void> ProfileScreen::navigateToLogin() {
  // Not a coroutine itself: it hands the task on, and the caller waits for that.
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
  // Lives in the coroutine's frame, so its destruction ends the connection and changes made after
  // this call are not counted. The counter is shared with the handler instead of being captured by
  // reference.
  QObject watcher;
  connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, &watcher, [changes] { ++*changes; });
  QCoro::Task<void> opening =
      registering ? Routes::current().openRegistration(this) : Routes::current().openSignIn(this);
  co_await opening;
  if (!self) co_return;
  // A sign-in gives at least one change and an open session, so true. Closing the screen untouched
  // gives 0 changes, and a sign-in followed by a sign-out leaves no session, so both give false.
  state_->signInScreenClosed(*changes > 0 && !UserService::isSessionEnded());
}

}  // namespace maralen
