#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>

class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace maralen {

class LessonPlayerState;
class Spinner;
class ToteText;
class VideoViewWithControls;

// A round or plain button of the player card that paints its own glyph.
class LessonPlayerButton final : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Glyph { Play, Pause, Back, Forward, Close, Expand };
  LessonPlayerButton(Glyph glyph, bool filled, int size, QWidget* parent = nullptr);
  void setGlyph(Glyph glyph);
  Glyph glyph() const { return glyph_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  bool filled_;
  int size_;
};

// The lesson player's card over its state: "Жүктелуде..." while the set-up
// runs, the failure or refusal text in a plain card, the minimized player,
// or the full card (title with a minimise action, the video or the audio
// box, the position slider, the time, 15 s jumps, play and pause, and the
// speed chips). It rebuilds at most once per turn of the event loop.
class LessonPlayerCard final : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { Loading, Message, Minimized, Full };

  explicit LessonPlayerCard(LessonPlayerState* state, QWidget* parent = nullptr);
  ~LessonPlayerCard() override;

  Mode mode() const { return mode_; }
  // The card's parts, for tests (none when the mode does not show them).
  QSlider* slider() const { return slider_; }
  ToteText* timeText() const { return time_; }
  ToteText* messageText() const { return message_; }
  LessonPlayerButton* playButton() const { return play_; }
  VideoViewWithControls* videoView() const { return video_; }
  QList<QAbstractButton*> speedChips() const { return chips_; }

  // Builds the view for the state now.
  void rebuildNow();

 private:
  void scheduleRebuild();
  void clear();
  void buildLoading();
  void buildMessage(const QString& text);
  void buildMinimized();
  void buildFull(bool showVideo);
  QWidget* buildMediaArea(bool showVideo);
  QWidget* buildControls();
  QAbstractButton* buildSpeedChip(const QString& label, double speed, QWidget* parent);
  void refreshValues();

  QPointer<LessonPlayerState> state_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  Mode mode_ = Mode::Loading;
  bool rebuildPending_ = false;
  // What the built view shows, so that a change of values only updates it.
  QString builtKey_;
  QSlider* slider_ = nullptr;
  ToteText* time_ = nullptr;
  ToteText* message_ = nullptr;
  LessonPlayerButton* play_ = nullptr;
  VideoViewWithControls* video_ = nullptr;
  QWidget* audioBox_ = nullptr;
  QList<QAbstractButton*> chips_;
};

}  // namespace maralen
