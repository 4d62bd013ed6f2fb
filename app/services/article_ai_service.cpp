#include "services/article_ai_service.h"

#include "services/routing_http_client.h"

namespace maralen {

ArticleAiService::ArticleAiService() : client_(RoutingHttpClient::create()) {}

ArticleAiService::~ArticleAiService() {
  dispose();
}

void ArticleAiService::dispose() {
  if (client_) {
    client_->close();
    client_.reset();
  }
}

}  // namespace maralen
