#pragma once

#include "controllers/media/media_hub_state.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace maralen {

class MediaCatalogBody;
class MediaCatalogCard;
class MediaCategoryChip;
class MediaHubTabButton;
class PullToRefreshArea;
class ToteText;

// The media hub: on the discovery backdrop, the header with its counters,
// the tabs (all, video, audio), the daily pick, the category panel with the
// staff upload buttons, then the catalogue: the book-summary courses and
// the upload sections as grids of cards. Pull-to-refresh (or F5) loads
// again. It hands the summaries it loads to home through
// `onBookSummariesChanged`. The page is drawn again from the state after
// every change, keeping the parts that look the same.
class MediaHubScreen final : public QWidget {
  Q_OBJECT
 public:
  MediaHubScreen(std::optional<UserModel> currentUser, MediaHubState::BookSummariesCallback onBookSummariesChanged,
                 QWidget* parent = nullptr);
  // `start` false: nothing is loaded until the state is started (tests).
  MediaHubScreen(std::optional<UserModel> currentUser, MediaHubState::BookSummariesCallback onBookSummariesChanged,
                 bool start, QWidget* parent);
  ~MediaHubScreen() override;

  MediaHubState* state() const { return state_; }
  // The parts of the page as last drawn.
  QAbstractButton* backButton() const { return back_; }
  QPushButton* uploadVideoButton() const { return uploadVideo_; }
  QPushButton* uploadAudioButton() const { return uploadAudio_; }
  MediaHubTabButton* tabButton(MediaPrimaryTab tab) const;
  const QList<MediaCategoryChip*>& chips() const { return chips_; }
  MediaCategoryChip* allCategoriesChip() const { return allChip_; }
  // The catalogue's cards in their order, as far as they are made: a card
  // is made when it comes near the part in sight.
  QList<MediaCatalogCard*> cards() const;
  QWidget* dailyCard() const { return daily_; }
  // The loading, error or empty state's view, when one is shown.
  QWidget* bodyState() const { return bodyState_; }
  QScrollArea* scrollArea() const { return scroll_; }
  PullToRefreshArea* refreshArea() const { return refresh_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleShow();
  // Draws the page from the state. The parts whose look did not change
  // stay: the header and tabs, the daily card's glass, the control panel,
  // and the catalogue's headings and cards (MediaCatalogBody).
  void showState();
  // The frame of the page, made anew (at start, and when the script or the
  // theme changes): every kept part goes.
  void buildFrame();
  QWidget* buildHeader();
  QWidget* buildTabBar();
  // What the control panel holds.
  QWidget* buildControlPanel(const MediaHubPage& page);
  // What the daily card holds for `pick`.
  QWidget* buildDailyCard(const MediaCatalogEntry& pick);
  void showDailyCard(const std::optional<MediaCatalogEntry>& pick);
  // The loading, error or empty state, or none when the catalogue shows.
  QWidget* buildBodyState(const MediaHubPage& page);
  void showCatalogue(const MediaHubPage& page);
  // Puts `next` in the place of `*slot` in the page's column (or after
  // `after` when there is no old part), and deletes the old one.
  void replacePart(QWidget** slot, QWidget* next, QWidget* after);

  MediaHubState* state_;
  PullToRefreshArea* refresh_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  ToteText* totalText_ = nullptr;
  ToteText* shownText_ = nullptr;
  QWidget* tabBar_ = nullptr;
  QWidget* control_ = nullptr;
  QString controlLook_;
  QString dailyLook_;
  QString bodyStateLook_;
  MediaCatalogBody* body_ = nullptr;
  bool frameStale_ = true;
  QAbstractButton* back_ = nullptr;
  QPushButton* uploadVideo_ = nullptr;
  QPushButton* uploadAudio_ = nullptr;
  QList<MediaHubTabButton*> tabs_;
  QList<MediaCategoryChip*> chips_;
  MediaCategoryChip* allChip_ = nullptr;
  QWidget* daily_ = nullptr;
  QWidget* bodyState_ = nullptr;
  bool showScheduled_ = false;
  bool refreshing_ = false;
};

}  // namespace maralen
