#pragma once

#include "controllers/sign_in/sign_in_state.h"
#include "theme/button_kind.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QPushButton;

namespace maralen {

// The views the sign-in and registration screens share; their state, its
// rules and texts are in controllers/sign_in/sign_in_state.h.
namespace sign_in {

// The social buttons share one row from this width on.
inline constexpr qreal kSocialRowFrom = 430;
inline bool socialButtonsInRow(qreal width) {
  return width >= kSocialRowFrom;
}

// The Google and Apple buttons: in one row from 430 wide, stacked below.
class SocialButtons final : public QWidget {
  Q_OBJECT
 public:
  SocialButtons(QString googleLabel, QString appleLabel, QWidget* parent = nullptr);

  QPushButton* google() const { return google_; }
  QPushButton* apple() const { return apple_; }
  void setState(bool googleShown, bool appleShown, bool loading);
  bool inRow() const { return inRow_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  QString googleLabel_;
  QString appleLabel_;
  QPushButton* google_;
  QPushButton* apple_;
  QBoxLayout* layout_;
  bool loading_ = false;
  bool inRow_ = false;
};

// A line with words in its middle.
QWidget* makeDivider(const QString& words, QWidget* parent);
// A button of the kind whose fixed Cyrillic label follows the script
// setting.
QPushButton* makeButton(const QString& label, ButtonKind kind, bool bold, QWidget* parent);
// The form's heading and the line under it.
QWidget* makeFormIntro(const QString& heading, const QString& line, QWidget* parent);

// The social buttons over a divider, hidden as a whole when no social
// sign-in is enabled.
struct SocialBlock {
  QWidget* block;
  SocialButtons* buttons;
};
SocialBlock makeSocialBlock(const QString& googleLabel, const QString& appleLabel, const QString& dividerWords,
                            QWidget* parent);

// A centred line: a question and the text button that answers it.
QWidget* makeQuestionRow(const QString& question, QPushButton* button, QWidget* parent);

// Connects the social buttons to the state, follows the state with `follow`
// (called once now), shows its notices over the screen's window and starts
// it.
void connectSignInState(QWidget* screen, SignInState* state, SocialButtons* buttons,
                        const std::function<void()>& follow);

// Shows the social block and its buttons as the state allows.
void followSocial(const SignInState& state, QWidget* block, SocialButtons* buttons);

// What a screen's `finished` carries for `result` (invalid for none).
QVariant finishedValue(const std::optional<bool>& result);
// Closes the screen with `result`; hidden when no navigator holds it.
void closeScreen(QWidget* screen, const std::optional<bool>& result);

}  // namespace sign_in
}  // namespace maralen
