#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QKeyEvent;
class QPushButton;

namespace maralen {

class AuthScreenLayout;
class AuthTextField;
class GradientButton;
namespace sign_in {
class SignInState;
class SocialButtons;
}  // namespace sign_in

// The sign-in screen any screen pushes when an action needs a signed-in
// user: user name and password, Google or Apple, a way to the registration
// and guest mode. It closes with true after a sign-in, with no result when
// the user closes it or goes on as a guest. The view of a SignInState: it
// forwards the input, shows the state's field messages and notices, and
// closes when the state finishes.
class LoginScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit LoginScreen(QWidget* parent = nullptr);
  ~LoginScreen() override;

  // Runs the checks and shows their messages; true when all pass.
  bool validate();

  AuthScreenLayout* frame() const { return layout_; }
  AuthTextField* usernameField() const { return username_; }
  AuthTextField* passwordField() const { return password_; }
  GradientButton* loginButton() const { return loginButton_; }
  QPushButton* registerButton() const { return registerButton_; }
  QPushButton* guestButton() const { return guestButton_; }
  QPushButton* forgotButton() const { return forgotButton_; }
  sign_in::SocialButtons* socialButtons() const { return social_; }
  QWidget* socialBlock() const { return socialBlock_; }
  sign_in::SignInState* state() const { return state_; }
  bool isLoading() const;

 signals:
  // The screen closed with this result (a bool, or invalid for none).
  void finished(QVariant result);

 protected:
  // Escape goes back, as the corner button does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void closeWith(std::optional<bool> result);
  void followState();
  void followErrors();
  QCoro::Task<void> openRegisterScreen();

  sign_in::SignInState* state_;
  AuthScreenLayout* layout_;
  AuthTextField* username_;
  AuthTextField* password_;
  GradientButton* loginButton_;
  QPushButton* registerButton_;
  QPushButton* guestButton_;
  QPushButton* forgotButton_;
  sign_in::SocialButtons* social_;
  QWidget* socialBlock_;
};

}  // namespace maralen
