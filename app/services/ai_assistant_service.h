#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

class HttpClient;
class UserService;

// What the assistant wrote.
struct AiAssistantResponse {
  QString text;
};

// The client of the server's AI assistant. For now it only writes a text
// from a prompt; the assistant's other requests come with the AI hub.
class AiAssistantService {
 public:
  static constexpr const char* kArticlePath = "/api/ai-assistant/article";
  static constexpr qint64 kArticleTimeoutMs = 300'000;

  // A routing client (6 s a try) and a user service of its own.
  AiAssistantService();
  // Over `client`; `users` null: a user service of its own.
  AiAssistantService(std::shared_ptr<HttpClient> client, std::shared_ptr<UserService> users);
  ~AiAssistantService();
  AiAssistantService(const AiAssistantService&) = delete;
  AiAssistantService& operator=(const AiAssistantService&) = delete;

  // Closes the chain, and ends the user service when it made it. Safe to
  // call twice.
  void dispose();
  bool isDisposed() const { return disposed_; }

  // POSTs {"prompt": prompt}; the whole exchange is limited to 300 s. The
  // answer's trimmed "content", else "text", else "result". Fails with an
  // AppError: the server's message for a status outside 2xx, or a Kazakh
  // text for an empty answer, the time limit and a failed connection.
  QCoro::Task<AiAssistantResponse> generateArticle(QString prompt);

  // What generateArticle makes of an answer: its text, or the failure it
  // raises.
  static AiAssistantResponse readArticleAnswer(int status, const QByteArray& body);

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<UserService> users_;
  bool ownsUsers_ = false;
  bool disposed_ = false;
};

}  // namespace maralen
