#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// One lesson. Read strictly: a field of the wrong JSON type fails the read,
// and with it the course that holds the lesson.
struct CourseContent {
  QString contentId;
  std::optional<QString> sectionId;
  QString title;
  std::optional<QString> description;
  QString contentType = QStringLiteral("Video");
  std::optional<QString> contentUrl;
  std::optional<QString> videoUrl;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> textContent;
  std::optional<QString> mediaFileId;
  std::optional<qint64> duration;  // seconds
  qint64 orderIndex = 0;
  bool isPublished = true;
  std::optional<bool> isCompleted;
  std::optional<QString> uploadStatus;
  std::optional<QString> vodStatus;

  // Raises FormatError for anything but an object of the expected types.
  static CourseContent fromJson(const Json& object);
  Json toJson() const;

  // Neither status set, or either of them "completed" in any case.
  bool isPlayable() const;
  // The Kazakh label of the media state.
  QString uploadStatusText() const;

  bool operator==(const CourseContent&) const = default;
};

// One section of a course, read as strictly as its lessons.
struct CourseSection {
  QString sectionId;
  QString courseId;
  QString title;
  std::optional<QString> description;
  qint64 orderIndex = 0;
  bool isPublished = false;
  std::optional<QList<CourseContent>> contents;

  static CourseSection fromJson(const Json& object);
  Json toJson() const;

  bool operator==(const CourseSection&) const = default;
};

// A course as the server describes it. The top level is read tolerantly
// (texts from any scalar, counts from texts); its sections and lessons are
// not.
struct Course {
  QString courseId;
  QString title;
  std::optional<QString> description;
  std::optional<QString> shortDescription;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> coverUrl;
  std::optional<QString> instructorName;
  bool isFree = false;
  bool isPublished = false;
  std::optional<QString> categoryId;
  std::optional<QString> categoryName;
  std::optional<qint64> studentCount;
  std::optional<qint64> lessonCount;
  std::optional<qint64> duration;  // minutes
  std::optional<QString> level;
  std::optional<double> rating;
  std::optional<qint64> reviewCount;
  bool isLiked = false;
  bool isFavorited = false;
  bool hasAccess = false;
  std::optional<QList<CourseSection>> sections;
  std::optional<QList<CourseContent>> standaloneContents;
  std::optional<RecordDateTime> createdAt;
  std::optional<RecordDateTime> updatedAt;
  std::optional<RecordDateTime> enrollmentStartUtc;
  std::optional<RecordDateTime> enrollmentEndUtc;
  bool requireEnrollmentApproval = false;
  bool hasEnrollmentPassword = false;

  // Raises FormatError for anything but an object, and for a section or
  // lesson of the wrong shape (logged with the whole object first).
  static Course fromJson(const Json& object);
  // Every key, absent values as null, instants as ISO-8601 text.
  Json toJson() const;

  // A media or picture address cleaned against the primary server; none
  // when nothing usable is left.
  static std::optional<QString> cleanUrl(const std::optional<QString>& value);

  bool operator==(const Course&) const = default;
};

// A comment of the course page.
struct CourseComment {
  qint64 commentId = 0;
  QString courseId;
  QString userId;
  QString userName;
  std::optional<QString> userAvatar;
  QString content;
  std::optional<qint64> rating;
  RecordDateTime createdAt;

  // Raises FormatError on a field of the wrong type and on a "createdAt"
  // that is not ISO-8601 text. Without "createdAt" it is the time of reading.
  static CourseComment fromJson(const Json& object);
  Json toJson() const;

  bool operator==(const CourseComment&) const = default;
};

}  // namespace maralen
