/*
 * Supplies the base for user service tests: a service made on demand, hand-made tokens, and direct
 * access to the stores behind the service. A test can fill the stores, run a call with runTask or
 * failureOf, and then compare the stored values, the requests that were sent and the count of
 * session changes. Services are disposed before the base class tears down the environment they
 * use.
 */
#pragma once

#include "client_chain_fixture.h"
#include "services/user_service.h"

#include <QObject>

#include <memory>
#include <vector>

namespace maralen::testing {

// User services against the fake service, with the session's stores in
// memory, helpers to write and read them, and a count of session changes.
class AccountTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // The channel is reached without a service object, so the listener member serves as the
    // connection's context: Qt drops the connection when the fixture is destroyed, and the lambda
    // cannot touch a dead counter.
    QObject::connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, &listener, [this] { ++changes; });
  }
  void TearDown() override {
    for (auto& service : services) service->dispose();
    ClientChainTest::TearDown();
  }

  UserService& service() {
    // Created on first use, so a test can fill the stores before the service exists.
    if (services.empty()) services.push_back(std::make_unique<UserService>());
    return *services.front();
  }

  static QString jwt(const Json& payload) {
    const QByteArray encoded =
        dumpJson(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Only the middle segment varies; the first and last are fixed text, so nothing here signs the
    // token.
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(encoded) + QStringLiteral(".c2ln");
  }
  QString tokenFor(const Json& claims, qint64 validForSeconds = 3600) {
    Json payload = claims;
    // The expiry is in seconds while the clock gives milliseconds: at 10,500 ms the default yields
    // 10 + 3600 = 3610. A negative validity makes a token that has already expired.
    payload["exp"] = clock.clock.nowMs() / 1000 + validForSeconds;
    return jwt(payload);
  }

  void store(const std::optional<QString>& access, const std::optional<QString>& refresh) {
    runTask(tokens->writeToken(access));
    runTask(tokens->writeRefreshToken(refresh));
  }
  // A signed-in session of user `id`.
  void signIn(const QString& id = QStringLiteral("u1")) {
    store(tokenFor(Json{{"sub", toStd(id)}}), QStringLiteral("refresh-1"));
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("user_data"),
                                         QString::fromUtf8(dumpJson(Json{{"id", toStd(id)}, {"username", "asel"}})))));
  }
  std::optional<QString> storedAccess() { return runTask(tokens->readToken()); }
  std::optional<QString> storedRefresh() { return runTask(tokens->readRefreshToken()); }
  std::optional<Json> storedUser() {
    const std::optional<QString> text = prefs->getString(QStringLiteral("user_data"));
    if (!text) return std::nullopt;
    return parseJson(*text);
  }

  // Requests that reached `path`, in order.
  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }
  QList<QString> pathsSent() const {
    QList<QString> out;
    for (const FakeRequest& r : fake.requests()) out << r.method + u' ' + r.path;
    return out;
  }

  // The failure's message; fails the test when the task succeeds.
  template <typename T>
  QString failureOf(QCoro::Task<T>&& task) {
    // Only AppError is turned into text; any other exception leaves this helper and reaches the
    // test.
    try {
      runTask(std::move(task));
    } catch (const AppError& error) {
      return error.message();
    }
    ADD_FAILURE() << "the operation did not fail";
    return {};
  }

  std::vector<std::unique_ptr<UserService>> services;
  QObject listener;
  int changes = 0;
};

}  // namespace maralen::testing
