#pragma once

#include "models/social_auth_config.h"
#include "models/user_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QPushButton;

namespace maralen {

class UserService;

// What the sign-in and registration screens share: reading the social
// settings, the Google and Apple sign-in runs with their messages, and the
// rules for client ids and failure texts.
namespace sign_in {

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
// The social buttons share one row from this width on.
inline constexpr qreal kSocialRowFrom = 430;
inline bool socialButtonsInRow(qreal width) {
  return width >= kSocialRowFrom;
}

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

// The sign-in machinery of one screen: its own user service, the busy flag
// and the social settings. Work that ends after the screen closed shows
// nothing and changes nothing.
class SignInController final : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kAppleAvailabilityLimitMs = 3'000;
  static constexpr qint64 kRetryMessageMs = 6'000;

  using SignedIn = std::function<void(const UserModel& user, Route route)>;

  SignInController(QWidget* screen, Texts texts, SignedIn signedIn);
  ~SignInController() override;

  UserService& users();
  bool isLoading() const { return loading_; }
  void setLoadingSafely(bool loading);
  // The screen has closed: nothing more is shown.
  void markClosed() { closed_ = true; }
  bool isOpen() const { return !closed_ && screen_; }

  bool googleEnabled() const { return config_.googleEnabled; }
  bool appleEnabled() const { return config_.appleEnabled; }
  bool hasSocialAuth() const { return config_.googleEnabled || config_.appleEnabled; }
  const SocialAuthConfig& socialConfig() const { return config_; }

  // Once, when the screen opens.
  QCoro::Task<void> loadSocialAuthConfig();
  // The social settings have answered, or failed to.
  bool isSocialConfigSettled() const { return socialSettled_; }
  QCoro::Task<void> handleGoogle();
  QCoro::Task<void> handleApple();

  // Shown with the "Қайта көру" action that starts the Apple run again.
  void showAppleErrorWithRetry(const QString& message);

 signals:
  void loadingChanged(bool loading);
  void socialConfigChanged();

 private:
  QCoro::Task<std::optional<QString>> resolveGoogleClientId();
  QCoro::Task<std::optional<QString>> resolveGoogleServerClientId();
  void logApple(const QString& message) const;

  QPointer<QWidget> screen_;
  Texts texts_;
  SignedIn signedIn_;
  std::shared_ptr<UserService> users_;
  SocialAuthConfig config_;
  bool loading_ = false;
  bool closed_ = false;
  bool socialSettled_ = false;
};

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
// A button whose fixed Cyrillic label follows the script setting; "text",
// "outlined" or "filled".
QPushButton* makeButton(const QString& label, const QString& kind, bool bold, QWidget* parent);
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

// Connects the social buttons to the controller, follows its state with
// `follow` (called once now) and asks for the social settings.
void connectSocialSignIn(QWidget* screen, SignInController* controller, SocialButtons* buttons,
                         const QString& googleWork, const QString& appleWork, const std::function<void()>& follow);

}  // namespace sign_in
}  // namespace maralen
