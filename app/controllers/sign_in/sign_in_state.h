#pragma once

#include "controllers/screen_state.h"
#include "models/social_auth_config.h"
#include "models/user_model.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace maralen {

class UserService;

namespace sign_in {

// --- Rules ------------------------------------------------------------------------

// Unexpanded build placeholders and template values are no client id.
std::optional<QString> sanitizeGoogleClientId(const std::optional<QString>& value);
// The user or the platform ended the Google sign-in.
bool isCanceledGoogleLogin(const QString& text);
// The failure's text for a message bar: the platform's wrappers removed,
// `emptyText` for a blank one.
QString formatErrorMessage(const QString& failureText, const QString& emptyText);
QString formatErrorMessage(const std::exception& error, const QString& emptyText);
// "Қош келдіңіз, " and the user's name, else e-mail.
QString welcomeMessage(const UserModel& user);

// The form's checks; none when the value passes.
inline constexpr int kMinLoginPasswordLength = 6;
inline constexpr int kMinUsernameLength = 3;
inline constexpr int kMinPasswordLength = 6;
std::optional<QString> loginUsernameError(const QString& value);
std::optional<QString> loginPasswordError(const QString& value);
std::optional<QString> registerUsernameError(const QString& value);
std::optional<QString> emailError(const QString& value);
// The server receives the password trimmed, so spaces around it are
// refused here rather than silently dropped.
std::optional<QString> registerPasswordError(const QString& value);
std::optional<QString> confirmationError(const QString& value, const QString& password);

// The texts in which the two screens differ.
struct Texts {
  QString googleDisabled;
  QString googleStopped;
  QString appleDisabled;
  QString appleUnavailable;
  QString appleFallback;
  QString appleFailedRetry;
  QString logPrefix;
  QString emptyError;
};
Texts loginTexts();
Texts registerTexts();

enum class Route { Password, Google, Apple };

// What the form says about each of its fields; none where a field passes.
struct FieldErrors {
  std::optional<QString> username;
  std::optional<QString> email;
  std::optional<QString> password;
  std::optional<QString> confirmation;

  bool any() const { return username || email || password || confirmation; }
  bool operator==(const FieldErrors&) const = default;
};

// The state of the sign-in screen or of the registration screen: its own
// user service, the busy flag, the social settings, the field messages, the
// Google, Apple and password runs, and the decision how the screen ends.
// Messages go out as notices; the end goes out as `finished`, after which
// the state is disposed and work still under way shows and changes nothing.
class SignInState final : public ScreenState {
  Q_OBJECT
 public:
  enum class Form { Login, Register };

  static constexpr qint64 kAppleAvailabilityLimitMs = 3'000;
  static constexpr qint64 kRetryMessageMs = 6'000;

  explicit SignInState(Form form, QObject* parent = nullptr);
  ~SignInState() override;

  Form form() const { return form_; }
  const Texts& texts() const { return texts_; }
  UserService& users();

  bool isLoading() const { return loading_; }
  // Ignored once the state has ended.
  void setLoadingSafely(bool loading);

  bool googleEnabled() const { return config_.googleEnabled; }
  bool appleEnabled() const { return config_.appleEnabled; }
  bool hasSocialAuth() const { return config_.googleEnabled || config_.appleEnabled; }
  const SocialAuthConfig& socialConfig() const { return config_; }
  // The social settings have answered, or failed to.
  bool isSocialConfigSettled() const { return socialSettled_; }

  const FieldErrors& fieldErrors() const { return errors_; }
  // Checks the fields and shows their messages; true when all pass.
  bool validateLogin(const QString& username, const QString& password);
  bool validateRegistration(const QString& username, const QString& email, const QString& password,
                            const QString& confirmation);

  // --- Input from the view; each starts owned work or decides at once. --------
  // Once, when the screen opens.
  void start();
  void submitLogin(const QString& username, const QString& password);
  void submitRegistration(const QString& username, const QString& email, const QString& password,
                          const QString& confirmation);
  void signInWithGoogle();
  void signInWithApple();
  void forgotPassword();
  void continueAsGuest();
  // The user leaves without a result.
  void leave();
  // The registration opened from the sign-in screen ended with `result`.
  void registrationEnded(std::optional<bool> result);
  // Ends the screen with `result` (none: no result); only the first counts.
  void finish(std::optional<bool> result);
  bool isFinished() const { return finished_; }

  // The runs themselves, for the input above and for tests.
  QCoro::Task<void> loadSocialAuthConfig();
  QCoro::Task<void> handleGoogle();
  QCoro::Task<void> handleApple();
  QCoro::Task<void> handleLogin(QString username, QString password);
  QCoro::Task<void> handleRegister(QString username, QString email, QString password, QString confirmation);

  // Posted with the "Қайта көру" action that starts the Apple run again.
  void showAppleErrorWithRetry(const QString& message);

 signals:
  void loadingChanged(bool loading);
  void socialConfigChanged();
  void fieldErrorsChanged();
  // The screen ends: true signed in, false registered but not signed in,
  // none left without a result.
  void finished(std::optional<bool> result);

 protected:
  void onDispose() override;

 private:
  // The screen's own user service, made on first use; running work holds
  // it so that it outlives the state.
  std::shared_ptr<UserService> service();
  void setFieldErrors(FieldErrors errors);
  void signedIn(const UserModel& user, Route route);
  QCoro::Task<std::optional<QString>> resolveGoogleClientId();
  QCoro::Task<std::optional<QString>> resolveGoogleServerClientId();
  void logApple(const QString& message) const;

  Form form_;
  Texts texts_;
  std::shared_ptr<UserService> users_;
  SocialAuthConfig config_;
  FieldErrors errors_;
  bool loading_ = false;
  bool socialSettled_ = false;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace sign_in
}  // namespace maralen
