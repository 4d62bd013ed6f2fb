#pragma once

#include "models/course_model.h"
#include "models/uploaded_media_item.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace maralen {

// One entry of the book-summary catalogue: a published course or a staff
// upload that carries a book-summary marker.
class MediaBookSummary {
 public:
  explicit MediaBookSummary(Course course);
  explicit MediaBookSummary(UploadedMediaItem upload);

  // Exactly one of the two is set.
  const Course* course() const { return std::get_if<Course>(&source_); }
  const UploadedMediaItem* upload() const { return std::get_if<UploadedMediaItem>(&source_); }

  // "course_" + the course id, or "upload_" + the upload id.
  QString id() const;
  // A course entry by isAudioCourse, an upload by its media type.
  bool isAudio() const { return audio_; }
  const QString& title() const;

  // The summary list of the courses and uploads, in the order their keys
  // were first put (a later entry under the same key takes the earlier
  // one's place). Uploads that are lessons of a course, by id, media file
  // id or normalised title, are left out, as are uploads nobody could play
  // or follow.
  static QList<MediaBookSummary> fromCatalog(const QList<Course>& courses, const QList<UploadedMediaItem>& uploads);
  // The course's published lessons in course order: the standalone ones,
  // then each section's (sections and lessons by orderIndex).
  static QList<CourseContent> contents(const Course& course);
  // By its published lessons' types, else by audio words in its texts.
  static bool isAudioCourse(const Course& course);

  // Whether any of the texts carries a book-summary marker ("Кітапбаян" and
  // its spellings, in Cyrillic or tote), ignoring case, spaces, hyphens, en
  // dashes and underscores. Absent texts are ignored.
  static bool matches(const std::optional<QString>& title, const std::optional<QString>& categoryName,
                      const std::optional<QString>& topic = std::nullopt);

  bool operator==(const MediaBookSummary&) const = default;

 private:
  std::variant<Course, UploadedMediaItem> source_;
  bool audio_ = false;
};

}  // namespace maralen
