#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace maralen {

class LessonPageState;
class ToteText;

// The panel in the player's place when the lesson was refused: a lock,
// the refusal's text and what the user can do (the access text with
// "Қайта тексеру", the enrolment's chip, the password field with
// "Курсқа тіркелу", the closed text, or "Кіру" for a guest), with the
// enrolment window under them. It scrolls when taller than the card.
class LessonAccessGate final : public QWidget {
  Q_OBJECT
 public:
  explicit LessonAccessGate(LessonPageState* state, QWidget* parent = nullptr);

  // Rebuilds the actions from the state (the typed password stays).
  void refresh();
  ToteText* messageView() const { return message_; }
  QLineEdit* passwordField() const { return password_; }
  QPushButton* enrollButton() const { return enroll_; }
  QPushButton* signInButton() const { return signIn_; }
  QPushButton* recheckButton() const { return recheck_; }
  QWidget* statusChip() const { return chip_; }
  ToteText* windowLine() const { return window_; }
  // The whole panel, unscrolled: the card grows to it within its bounds.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<LessonPageState> state_;
  ToteText* message_;
  QWidget* content_ = nullptr;
  QWidget* actions_ = nullptr;
  QVBoxLayout* actionsColumn_;
  QLineEdit* password_ = nullptr;
  QPushButton* enroll_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QPushButton* recheck_ = nullptr;
  QWidget* chip_ = nullptr;
  ToteText* window_ = nullptr;
  QString builtKey_;
};

}  // namespace maralen
