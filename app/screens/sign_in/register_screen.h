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

// Creates an account with a user name, an optional e-mail and a password,
// or signs up through Google or Apple. Closes with true when the new
// account is signed in, false when the user still has to sign in, and no
// result when the user leaves. The view of a SignInState, as the sign-in
// screen is.
class RegisterScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit RegisterScreen(QWidget* parent = nullptr);
  ~RegisterScreen() override;

  // Runs the checks and shows their messages; true when all pass.
  bool validate();

  AuthScreenLayout* frame() const { return layout_; }
  AuthTextField* usernameField() const { return username_; }
  AuthTextField* emailField() const { return email_; }
  AuthTextField* passwordField() const { return password_; }
  AuthTextField* confirmationField() const { return confirmation_; }
  GradientButton* registerButton() const { return registerButton_; }
  QPushButton* loginButton() const { return loginButton_; }
  sign_in::SocialButtons* socialButtons() const { return social_; }
  QWidget* socialBlock() const { return socialBlock_; }
  sign_in::SignInState* state() const { return state_; }
  bool isLoading() const;

 signals:
  void finished(QVariant result);

 protected:
  // Escape goes back, as the corner button does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void closeWith(std::optional<bool> result);
  void followState();
  void followErrors();

  sign_in::SignInState* state_;
  AuthScreenLayout* layout_;
  AuthTextField* username_;
  AuthTextField* email_;
  AuthTextField* password_;
  AuthTextField* confirmation_;
  GradientButton* registerButton_;
  QPushButton* loginButton_;
  sign_in::SocialButtons* social_;
  QWidget* socialBlock_;
};

}  // namespace maralen
