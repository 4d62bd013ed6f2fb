#pragma once

#include "controllers/media/video_watch_state.h"
#include "controllers/media/watch_inputs.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace maralen {

class NativeVideoSurface;
class Spinner;
class ToteText;
class WatchAppBar;
class WatchCover;
class WatchTextBox;

// The player area: the cover under a veil with a spinner while loading,
// the built-in picture once a player runs, else the cover under a darker
// veil with a play pictogram. Always 16:9 on black.
class VideoPlayerArea final : public QWidget {
  Q_OBJECT
 public:
  enum class Look { Loading, Playing, Idle };
  VideoPlayerArea(const VideoWatchState& state, QWidget* parent = nullptr);
  void refresh();
  Look look() const { return look_; }
  NativeVideoSurface* surface() const { return surface_; }
  WatchCover* cover() const { return cover_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {640, 360}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Veil;
  const VideoWatchState& state_;
  Look look_ = Look::Loading;
  WatchCover* cover_;
  Veil* veil_;
  Spinner* spinner_;
  NativeVideoSurface* surface_ = nullptr;
};

// The video watch screen: the player area, the administrators' platform
// chips, the item's texts and labels, its linked article, opening the
// address outside, the notice, error and debug boxes, and the staff delete.
// Its logic is VideoWatchState's; it closes with true after a delete.
class VideoWatchScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit VideoWatchScreen(VideoWatchInputs inputs, VideoWatchServices services = {}, QWidget* parent = nullptr);
  ~VideoWatchScreen() override;

  VideoWatchState* state() const { return state_; }
  VideoPlayerArea* playerArea() const { return playerArea_; }
  WatchAppBar* appBar() const { return appBar_; }
  QList<QAbstractButton*> platformChips() const;
  QPushButton* openOutsideButton() const { return openOutside_; }
  QWidget* articleCard() const { return articleCard_; }
  WatchTextBox* noticeBox() const { return noticeBox_; }
  WatchTextBox* errorBox() const { return errorBox_; }
  WatchTextBox* debugBox() const { return debugBox_; }
  QWidget* badgeRow() const { return badgeRow_; }

  // The delete question and, on yes, the delete; true when the screen
  // closed.
  QCoro::Task<bool> handleDelete();
  QCoro::Task<void> openLinkedArticle();
  // Applies the state now instead of at the next frame (tests).
  void refreshNow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> startAfterFirstFrame();
  void scheduleRefresh();
  void refresh();
  void rebuildBadges();
  QWidget* buildArticleCard();

  VideoWatchState* state_;
  WatchAppBar* appBar_;
  VideoPlayerArea* playerArea_;
  QWidget* chipRow_ = nullptr;
  QList<QPushButton*> chips_;
  ToteText* policyHint_;
  QWidget* articleCard_ = nullptr;
  QPushButton* openOutside_;
  QWidget* badgeRow_;
  QStringList shownBadges_;
  WatchTextBox* noticeBox_;
  WatchTextBox* errorBox_;
  WatchTextBox* debugBox_;
  bool refreshPending_ = false;
};

}  // namespace maralen
