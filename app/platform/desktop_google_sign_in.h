#pragma once

#include "platform/google_sign_in_provider.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace maralen {

// Google sign-in on the desktop: the system browser opens Google's page for
// an authorisation code (with PKCE and a random state), Google sends the
// browser back to a listener on 127.0.0.1 at a random port, and the code is
// exchanged for the ID and access tokens. Nothing but the code's answer is
// accepted: a redirect with another state ends the attempt.
//
// One sign-in at a time; a new one cancels the one before.
class DesktopGoogleSignIn final : public GoogleSignInProvider {
 public:
  // Opens an address in the user's browser; false when it cannot.
  using BrowserOpener = std::function<bool(const QUrl&)>;

  // How long the user has to finish in the browser.
  static constexpr qint64 kTimeLimitMs = 300'000;

  struct Settings {
    QUrl authorizationUrl;
    QUrl tokenUrl;
    BrowserOpener openBrowser;
    qint64 timeLimitMs = kTimeLimitMs;
  };

  // Google's addresses from the build's settings, the system browser.
  DesktopGoogleSignIn();
  explicit DesktopGoogleSignIn(Settings settings);
  ~DesktopGoogleSignIn() override;

  QCoro::Task<std::optional<GoogleAccount>> signIn(GoogleSignInOptions options) override;
  // Nothing is kept between sign-ins, and Google's page always asks which
  // account to use.
  QCoro::Task<void> signOut() override;
  void cancel() override;

  // base64url(SHA-256(verifier)) without padding, the PKCE S256 challenge.
  static QString codeChallenge(const QString& verifier);
  // `bytes` random bytes from the system's secure generator, base64url
  // without padding.
  static QString randomToken(int bytes);

  struct Attempt;

 private:
  Settings settings_;
  std::shared_ptr<Attempt> running_;
};

}  // namespace maralen
