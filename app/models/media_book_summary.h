#pragma once

#include <QString>

#include <optional>

namespace maralen {

// One entry of the book-summary shelf: a course or an uploaded media item.
// So far it carries what the home's selection needs (its id and whether it
// is audio); the catalogue fills in the course or upload it stands for.
class MediaBookSummary {
 public:
  enum class Kind { Course, Upload };

  static MediaBookSummary forCourse(const QString& courseId, bool audio, const QString& title = QString());
  static MediaBookSummary forUpload(const QString& uploadId, bool audio, const QString& title = QString());

  Kind kind() const { return kind_; }
  // "course_" + the course id, or "upload_" + the upload id.
  QString id() const;
  bool isAudio() const { return audio_; }
  const QString& title() const { return title_; }

  // Whether any of the texts carries a book-summary marker ("Кітапбаян" and
  // its spellings, in Cyrillic or tote), ignoring case, spaces, hyphens, en
  // dashes and underscores. Absent texts are ignored.
  static bool matches(const std::optional<QString>& title, const std::optional<QString>& categoryName,
                      const std::optional<QString>& topic = std::nullopt);

  bool operator==(const MediaBookSummary&) const = default;

 private:
  MediaBookSummary(Kind kind, QString sourceId, bool audio, QString title);

  Kind kind_;
  QString sourceId_;
  bool audio_;
  QString title_;
};

}  // namespace maralen
