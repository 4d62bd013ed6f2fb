#pragma once

// The session core of UserService as its other source files use it. Not for
// use outside the user service.

#include "models/user_model.h"
#include "platform/http_client.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen::user_session {

// Whether the session has ended (sign-out, revocation, a refused account).
bool isEnded();
// Turns the session-ended flag on or off; announces one session change and
// answers true only when the flag actually changed.
bool setEnded(bool ended);
// A new session replaces the one before: work that began in the old one
// (a refresh, a profile load) no longer stores its result. Announces
// nothing.
void replace();
// One session change on the channel.
void announce();

// What work begun now may still store when it ends: nothing once the
// session ended, was revoked or was replaced meanwhile.
class Check {
 public:
  Check();
  QCoro::Task<bool> holds() const;

 private:
  qint64 revocationVersion_;
  quint64 generation_;
};

// Through the chain, the body read to its end.
QCoro::Task<HttpResponse> sendFully(std::shared_ptr<HttpClient> client, HttpRequest request);
// The user service's request headers (UserService::getHeaders).
QCoro::Task<HttpHeaders> headers(std::shared_ptr<HttpClient> client);
// UserService::getAuthToken.
QCoro::Task<std::optional<QString>> accessToken(std::shared_ptr<HttpClient> client);
// UserService::tryRefreshSession.
QCoro::Task<bool> tryRefresh(std::shared_ptr<HttpClient> client);
// UserService::logout.
QCoro::Task<void> signOut();
// Writes "user_data"; answers the text written, or nothing when the store
// kept nothing.
QCoro::Task<std::optional<QString>> writeUser(UserModel user);

}  // namespace maralen::user_session
