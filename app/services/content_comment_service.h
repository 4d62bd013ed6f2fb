#pragma once

#include "models/content_comment_model.h"
#include "platform/http_client.h"
#include "services/user_service.h"
#include "utils/plain_exception.h"

#include <QList>

#include <QCoroTask>

#include <memory>

namespace maralen {

// The comment thread of one lesson. Every failure becomes one plain error
// whose message is the operation's prefix and the text form of what went
// wrong, so a refused status reads "<prefix>Exception: <prefix><status>".
class ContentCommentService {
 public:
  // A routing client (6 s a try) over a non-raising account check over a
  // new platform client.
  ContentCommentService();
  explicit ContentCommentService(std::shared_ptr<HttpClient> client);
  ~ContentCommentService();
  ContentCommentService(const ContentCommentService&) = delete;
  ContentCommentService& operator=(const ContentCommentService&) = delete;

  // Closes the chain.
  void dispose();

  QCoro::Task<QList<ContentComment>> getContentComments(QString contentId);
  // Posts `content` as given, as a plain comment (never a question).
  QCoro::Task<ContentComment> addContentComment(QString content, QString contentId);
  QCoro::Task<void> likeComment(QString commentId);
  QCoro::Task<void> unlikeComment(QString commentId);

  // A list answer's body: UTF-8 JSON, a list of objects.
  static QList<ContentComment> readComments(const QByteArray& body);

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
