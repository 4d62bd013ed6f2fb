#pragma once

#include "controllers/media/audio_watch_state.h"
#include "controllers/media/watch_inputs.h"

#include <QWidget>

#include <QCoroTask>

class QPushButton;
class QSlider;
class QStackedWidget;

namespace maralen {

class Spinner;
class ToteText;
class WatchAppBar;
class WatchCover;

// The audio watch screen: one translucent panel with the cover, the first
// four labels, the texts and the player block (a spinner, the set-up
// failure, or the seek bar, the times and "Тыңдау" / "Тоқтату"), and the
// staff delete. Its logic is AudioWatchState's; it closes with true after
// a delete.
class AudioWatchScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShownBadges = 4;

  explicit AudioWatchScreen(AudioWatchInputs inputs, AudioWatchServices services = {}, QWidget* parent = nullptr);
  ~AudioWatchScreen() override;

  AudioWatchState* state() const { return state_; }
  WatchAppBar* appBar() const { return appBar_; }
  WatchCover* cover() const { return cover_; }
  QSlider* seekBar() const { return seekBar_; }
  QPushButton* playButton() const { return playButton_; }
  ToteText* errorView() const { return error_; }
  Spinner* spinner() const { return spinner_; }
  ToteText* positionView() const { return position_; }
  ToteText* durationView() const { return duration_; }
  QList<QWidget*> badges() const { return badges_; }

  QCoro::Task<bool> handleDelete();
  void refreshNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> startAfterFirstFrame();
  void scheduleRefresh();
  void refresh();

  AudioWatchState* state_;
  WatchAppBar* appBar_;
  QWidget* panel_;
  WatchCover* cover_;
  QList<QWidget*> badges_;
  QStackedWidget* block_;
  Spinner* spinner_;
  ToteText* error_;
  QSlider* seekBar_;
  ToteText* position_;
  ToteText* duration_;
  QPushButton* playButton_;
  bool dragging_ = false;
  bool refreshPending_ = false;
};

}  // namespace maralen
