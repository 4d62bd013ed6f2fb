#pragma once

#include "controllers/courses/lesson_player_state.h"

#include <QPointer>
#include <QWidget>

namespace maralen {

class LessonPlayerCard;
class ToteText;

// The lesson player: a bar with the way back and the course's title, and
// the player card over the lesson's state. At the end of an audio lesson it
// gives its place in the page stack to a player on the next audio lesson.
class LessonPlayerScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit LessonPlayerScreen(LessonPlayerInput input, LessonPlayerEngine engine = {}, QWidget* parent = nullptr);
  ~LessonPlayerScreen() override;

  LessonPlayerState* state() const { return state_; }
  LessonPlayerCard* card() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void advance(const LessonPlayerInput& next);

  LessonPlayerEngine engine_;
  LessonPlayerState* state_;
  LessonPlayerCard* card_;
  ToteText* title_;
};

}  // namespace maralen
