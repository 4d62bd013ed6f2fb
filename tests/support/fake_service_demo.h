#pragma once

#include "support/fake_service.h"
#include "utils/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace maralen::testing {

// A data folder the demo service cannot serve: names the file and what is
// wrong with it.
class DemoDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The demo service's answers, read from data folders (the first folder that
// has a file wins).
//
//   <path> or <path>.json        GET and HEAD of <path>; ranges are honoured
//   <path>.<METHOD>.json         an answer file for METHOD on <path>; for
//                                GET it wins over the plain file
//   service/accounts.json        the demo accounts (never served)
//
// An answer file is a JSON object:
//   "status"   integer 100..599, required
//   "headers"  object of header texts
//   "delayMs"  integer 0..120000: the answer waits this long before it goes
//              (a slow network; only that request's thread waits)
//   "body"     any JSON, sent as application/json; every text in it may hold
//              {{id}}, {{username}}, {{email}}, {{displayName}}, {{role}},
//              {{accessToken}} or {{refreshToken}} of the request's account
//   "checks"   what the request body must hold, else 400 with the field
//              errors: {"required": ["Username|username", ...]} (each entry
//              names one field, or alternatives split by "|", that must be
//              a non-empty text or a number; implies a JSON object body)
//   "account"  "sign-in", "register", "refresh" or "current": which account
//              the answer is about (see DemoAccounts)
//   "byQuery"  answers by one query value: {"<key>": {"<value>": {"status",
//              "body"}, ...}} ("*" for any other value); a request with
//              another value (or none) gets
//              the file's own "status" and "body", or, when the file has no
//              "status", the plain file of the path as if this one were not
//              there
//   "sequence" answers in turn: [{"status", "body"}, ...]; the n-th request
//              of the path (any query) gets the n-th, and every one after
//              the last gets the last (a job that moves on and then stays
//              done); it takes the place of "status" and "body"
// Unknown keys are refused, so a misspelt key is found at start.
struct DemoAnswerFile {
  static constexpr qint64 kMaxDelayMs = 120'000;
  QString file;
  int status = 200;
  qint64 delayMs = 0;
  QList<std::pair<QString, QString>> headers;
  std::optional<Json> body;
  QList<QStringList> required;
  QString account;
  QString queryKey;
  QHash<QString, std::pair<int, Json>> byQuery;
  // No answer of its own: an unmatched query goes to the plain file.
  bool fallsThrough = false;
  QList<std::pair<int, Json>> sequence;

  // Throws DemoDataError naming `file`.
  static DemoAnswerFile parse(const QString& file, const QByteArray& text);
};

// One demo account with the tokens minted for it.
struct DemoAccount {
  QString id;
  QString username;
  QString email;
  QString password;
  QString displayName;
  QString role;
  QString accessToken;
  QString refreshToken;
};

class DemoAnswers {
 public:
  // Reads and checks every answer file, every JSON data file and the
  // accounts of `roots`. Throws DemoDataError for the first bad file.
  explicit DemoAnswers(const QStringList& roots);

  // Thread-safe: the service answers on several threads.
  FakeAnswer answer(const FakeRequest& request);

  // A signed JWT with the account's claims and an expiry far in the future.
  static QString mintAccessToken(const DemoAccount& account);

  QList<DemoAccount> accounts() const;

  // How a delayed answer waits its "delayMs": the answering thread sleeps,
  // unless a test sets another wait (one it releases itself). Set it before
  // the answers are served.
  using Pause = std::function<void(qint64 delayMs)>;
  void setPause(Pause pause);

 private:
  FakeAnswer answerFrom(const DemoAnswerFile& file, const FakeRequest& request);
  FakeAnswer servePlain(const FakeRequest& request) const;
  std::optional<QString> dataFile(const QString& relative) const;

  QStringList roots_;
  QHash<QString, DemoAnswerFile> answers_;  // "METHOD /path"
  QHash<QString, int> sequenceServed_;      // "METHOD /path": answers given so far
  mutable std::mutex mutex_;
  QList<DemoAccount> accounts_;
  Pause pause_;
};

}  // namespace maralen::testing
