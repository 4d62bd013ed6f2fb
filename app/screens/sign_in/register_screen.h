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

// Creates an account with a user name, an optional e-mail and a password,
// or signs up through Google or Apple. Closes with true when the new
// account is signed in, false when the user still has to sign in, and no
// result when the user leaves.
class RegisterScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinUsernameLength = 3;
  static constexpr int kMinPasswordLength = 6;

  explicit RegisterScreen(QWidget* parent = nullptr);
  ~RegisterScreen() override;

  // The form's checks; none when the value passes.
  static std::optional<QString> validateUsername(const QString& value);
  static std::optional<QString> validateEmail(const QString& value);
  // The server receives the password trimmed, so spaces around it are
  // refused here rather than silently dropped.
  static std::optional<QString> validatePassword(const QString& value);
  static std::optional<QString> validateConfirmation(const QString& value, const QString& password);

  bool validate();
  QCoro::Task<void> handleRegister();

  AuthScreenLayout* frame() const { return layout_; }
  AuthTextField* usernameField() const { return username_; }
  AuthTextField* emailField() const { return email_; }
  AuthTextField* passwordField() const { return password_; }
  AuthTextField* confirmationField() const { return confirmation_; }
  GradientButton* registerButton() const { return registerButton_; }
  QPushButton* loginButton() const { return loginButton_; }
  sign_in::SocialButtons* socialButtons() const { return social_; }
  QWidget* socialBlock() const { return socialBlock_; }
  sign_in::SignInController* controller() const { return controller_; }
  bool isLoading() const;

 signals:
  void finished(QVariant result);

 private:
  void closeWith(std::optional<bool> result);
  void followState();

  sign_in::SignInController* controller_;
  AuthScreenLayout* layout_;
  AuthTextField* username_;
  AuthTextField* email_;
  AuthTextField* password_;
  AuthTextField* confirmation_;
  GradientButton* registerButton_;
  QPushButton* loginButton_;
  sign_in::SocialButtons* social_;
  QWidget* socialBlock_;
  bool closed_ = false;
};

}  // namespace maralen
