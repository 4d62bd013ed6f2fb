#pragma once

#include "controllers/media/media_hub_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace maralen {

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
// every change.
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
  const QList<MediaCatalogCard*>& cards() const { return cards_; }
  QWidget* dailyCard() const { return daily_; }
  // The loading, error or empty state's view, when one is shown.
  QWidget* bodyState() const { return bodyState_; }
  QScrollArea* scrollArea() const { return scroll_; }
  PullToRefreshArea* refreshArea() const { return refresh_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleShow();
  void showState();
  QWidget* buildHeader(int shown, int total);
  QWidget* buildTabBar();
  QWidget* buildControlPanel(const MediaHubPage& page);
  QWidget* buildDailyCard(const QList<MediaCatalogEntry>& inView);
  void buildBody(QVBoxLayout* column, const MediaHubPage& page);

  MediaHubState* state_;
  PullToRefreshArea* refresh_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QAbstractButton* back_ = nullptr;
  QPushButton* uploadVideo_ = nullptr;
  QPushButton* uploadAudio_ = nullptr;
  QList<MediaHubTabButton*> tabs_;
  QList<MediaCategoryChip*> chips_;
  MediaCategoryChip* allChip_ = nullptr;
  QList<MediaCatalogCard*> cards_;
  QWidget* daily_ = nullptr;
  QWidget* bodyState_ = nullptr;
  bool showScheduled_ = false;
  bool refreshing_ = false;
};

}  // namespace maralen
