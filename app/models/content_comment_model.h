#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// One comment in a lesson's thread. Read tolerantly: every field has its
// default, so any object is a comment.
struct ContentComment {
  QString commentId;
  QString contentId;
  QString userId;
  QString userName = QStringLiteral("未知用户");
  std::optional<QString> userAvatar;
  QString content;
  std::optional<qint64> rating = 0;
  RecordDateTime createdAt;
  std::optional<RecordDateTime> updatedAt;
  std::optional<qint64> likeCount = 0;
  bool isLiked = false;
  std::optional<QString> courseId;
  std::optional<QString> courseTitle;
  std::optional<QString> contentTitle;
  std::optional<QString> instructorId;
  std::optional<QString> instructorName;
  QString moderationStatus = QStringLiteral("Approved");
  std::optional<QString> moderatorNote;
  std::optional<RecordDateTime> moderatedAt;
  bool isQuestion = false;

  // Never raises for an object; raises FormatError for anything else. A
  // missing or unreadable "createdAt" is the time of reading.
  static ContentComment fromJson(const Json& object);
  // The twenty keys in the order above.
  Json toJson() const;

  bool operator==(const ContentComment&) const = default;
};

}  // namespace maralen
