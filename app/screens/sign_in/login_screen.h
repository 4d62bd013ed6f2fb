#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace maralen {

class AuthScreenLayout;
class AuthTextField;
class GradientButton;
namespace sign_in {
class SignInController;
class SocialButtons;
}  // namespace sign_in

// The sign-in screen any screen pushes when an action needs a signed-in
// user: user name and password, Google or Apple, a way to the registration
// and guest mode. It closes with true after a sign-in, with no result when
// the user closes it or goes on as a guest.
class LoginScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinPasswordLength = 6;

  explicit LoginScreen(QWidget* parent = nullptr);
  ~LoginScreen() override;

  // The form's checks; none when the value passes.
  static std::optional<QString> validateUsername(const QString& value);
  static std::optional<QString> validatePassword(const QString& value);

  // Runs the checks and shows their messages; true when all pass.
  bool validate();
  QCoro::Task<void> handleLogin();

  AuthScreenLayout* frame() const { return layout_; }
  AuthTextField* usernameField() const { return username_; }
  AuthTextField* passwordField() const { return password_; }
  GradientButton* loginButton() const { return loginButton_; }
  QPushButton* registerButton() const { return registerButton_; }
  QPushButton* guestButton() const { return guestButton_; }
  QPushButton* forgotButton() const { return forgotButton_; }
  sign_in::SocialButtons* socialButtons() const { return social_; }
  QWidget* socialBlock() const { return socialBlock_; }
  sign_in::SignInController* controller() const { return controller_; }
  bool isLoading() const;

 signals:
  // The screen closed with this result (a bool, or invalid for none).
  void finished(QVariant result);

 private:
  void closeWith(std::optional<bool> result);
  void followState();
  QCoro::Task<void> openRegisterScreen();

  sign_in::SignInController* controller_;
  AuthScreenLayout* layout_;
  AuthTextField* username_;
  AuthTextField* password_;
  GradientButton* loginButton_;
  QPushButton* registerButton_;
  QPushButton* guestButton_;
  QPushButton* forgotButton_;
  sign_in::SocialButtons* social_;
  QWidget* socialBlock_;
  bool closed_ = false;
};

}  // namespace maralen
