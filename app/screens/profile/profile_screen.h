#pragma once

#include "controllers/profile/profile_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace maralen {

class AiArticleGenerationCard;
class AiUsageCard;
class AppBackdrop;
class MediaActivityCard;
class AppVersionCard;
class ProfileSheet;
class ProfileSheetListModel;
class ProfileStatsSection;
class ReaderActivityCard;
class ProfileHeaderCard;
class ProfileLoginPrompt;
class ProfileMenuItem;
class ProfileMenuSection;
class PullToRefreshArea;
class Spinner;
class SupportContactPanel;

// The profile tab: a spinner while the user loads, then one scrolling
// column on the application backdrop: the header for everyone; for a
// signed-in user the support entry, the reader's cards and the account
// menu; for a guest the sign-in prompt; and the version for everyone. The
// view of a ProfileScreenState; it takes its services from the application
// context.
class ProfileScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileScreen(QWidget* parent = nullptr);
  ~ProfileScreen() override;

  ProfileScreenState* state() const { return state_; }

  // Pull-to-refresh (and F5): the user again and a forced update check;
  // ends when both have.
  QCoro::Task<void> refresh();
  bool isRefreshing() const { return refreshing_; }

  // The menu's actions; the confirmations are asked first.
  QCoro::Task<void> handleLogout();
  QCoro::Task<void> handleDeleteAccount();
  void openSettingsDialog();
  // The sign-in or registration screen; a sign-in there loads the user
  // again.
  QCoro::Task<void> navigateToLogin();
  QCoro::Task<void> navigateToRegister();
  void activate(ProfileScreenState::MenuAction action);

  // The sheets: each waits for a local sync, copies the lists and opens
  // over the window (or says there is nothing); they complete when the
  // sheet closes.
  QCoro::Task<void> openReadingBookshelf();
  QCoro::Task<void> openLikedArticlesSheet();
  QCoro::Task<void> openSavedItemsSheet();
  // My courses; a full sync after it closed.
  QCoro::Task<void> openPurchasedCourses();
  // The sheet open now, if any.
  ProfileSheet* openSheet() const;

  // --- What is shown ---------------------------------------------------------
  Spinner* spinner() const { return spinner_; }
  QScrollArea* scrollArea() const { return scroll_; }
  PullToRefreshArea* pullToRefresh() const { return pullArea_; }
  ProfileHeaderCard* header() const { return header_; }
  ProfileLoginPrompt* loginPrompt() const { return loginPrompt_; }
  ProfileMenuSection* menuSection() const { return menu_; }
  SupportContactPanel* supportPanel() const { return support_; }
  ProfileStatsSection* statsSection() const { return stats_; }
  ReaderActivityCard* readerActivityCard() const { return activity_; }
  AppVersionCard* versionCard() const { return version_; }
  MediaActivityCard* mediaActivityCard() const { return media_; }
  AiUsageCard* usageCard() const { return usage_; }
  AiArticleGenerationCard* aiGenerationCard() const { return aiCard_; }
  // An item to continue: the player on its lesson, else the course page;
  // a local sync once it closed.
  QCoro::Task<void> openContinueMediaEntry(MediaProgressEntry entry);
  // The places of the cards still to come, by name ("ReadingReminderPanel",
  // "Statistics", "MediaActivity", "ReaderActivity", "Usage",
  // "AiGeneration", "Version"); empty and hidden until their cards arrive.
  // Its "applies" property tells whether the page has a place for the card
  // now.
  QWidget* cardSlot(const QString& name) const;
  // Rebuilds done so far; they come at most once per turn of the event
  // loop, however many changes came.
  int rebuildCount() const { return rebuilds_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  // The scrolled column and its cards, made anew.
  void buildColumn();
  void followTheme();
  QWidget* makeSlot(const QString& name, QWidget* parent);
  // Puts `card` into the named slot.
  void placeInSlot(const QString& name, QWidget* card);
  QCoro::Task<void> runSheet(ProfileSheetListModel* model);
  void openFromSheet(ProfileSheet* sheet, int row);
  QCoro::Task<void> removeFromSheet(QPointer<ProfileSheet> sheet, int row);
  QCoro::Task<void> openArticle(QString articleId, QString title, bool fullSyncAfter);
  QCoro::Task<void> openDownloadedBook(BookModel book);
  QCoro::Task<void> openSignInScreen(bool registering);

  ProfileScreenState* state_;
  AppBackdrop* backdrop_;
  QStackedWidget* pages_;
  Spinner* spinner_;
  QScrollArea* scroll_;
  PullToRefreshArea* pullArea_;
  QWidget* column_;
  ProfileHeaderCard* header_;
  QWidget* signedInPart_;
  QVBoxLayout* signedInColumn_;
  SupportContactPanel* support_ = nullptr;
  ProfileMenuSection* menu_;
  ProfileLoginPrompt* loginPrompt_;
  ProfileStatsSection* stats_;
  ReaderActivityCard* activity_;
  AppVersionCard* version_;
  MediaActivityCard* media_;
  AiUsageCard* usage_;
  AiArticleGenerationCard* aiCard_;
  QPointer<ProfileSheet> sheet_;
  QList<QWidget*> slots_;
  bool rebuildPending_ = false;
  bool refreshing_ = false;
  int rebuilds_ = 0;
};

}  // namespace maralen
