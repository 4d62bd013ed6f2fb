#pragma once

#include "platform/http_client.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

class UserService;

// The server's conversion of tote text back to Cyrillic (the other way is
// done here, without the server).
class ScriptConversionApiService {
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;
  static constexpr const char* kPath = "/api/Tote2Kz/convert";

  // A routing client (6 s a try) over a non-raising account check; the user
  // service stays its owner's.
  explicit ScriptConversionApiService(std::shared_ptr<UserService> users);
  ScriptConversionApiService(std::shared_ptr<UserService> users, std::shared_ptr<HttpClient> client);
  ~ScriptConversionApiService();
  ScriptConversionApiService(const ScriptConversionApiService&) = delete;
  ScriptConversionApiService& operator=(const ScriptConversionApiService&) = delete;

  // The Cyrillic form of `toteText`. Raises AuthRequiredException on 401 and
  // 403, AppError with the server's or a Kazakh message otherwise, and the
  // client's failure (a time-out after 30 s) when there is no answer.
  QCoro::Task<QString> convertToKazakh(QString toteText);

  // The text of an answer: the "result" of a 2xx JSON object; raises as
  // convertToKazakh says for every other answer.
  static QString readAnswer(int status, const QByteArray& body);
  // The message of a refused answer.
  static QString extractErrorMessage(int status, const QByteArray& body);

  void dispose();

 private:
  std::shared_ptr<UserService> users_;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
