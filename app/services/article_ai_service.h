#pragma once

#include <memory>

namespace maralen {

class HttpClient;

// The client of the server's AI article-generation jobs. For now it only
// holds its own chain, which its owner closes; starting a job and reading
// its status come with the generation card.
class ArticleAiService {
 public:
  // A routing client (6 s a try) over a non-raising account client over a
  // new platform client.
  ArticleAiService();
  ~ArticleAiService();
  ArticleAiService(const ArticleAiService&) = delete;
  ArticleAiService& operator=(const ArticleAiService&) = delete;

  // Closes the chain; safe to call twice.
  void dispose();
  bool isDisposed() const { return !client_; }

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
