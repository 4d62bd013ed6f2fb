#pragma once

#include "models/course_model.h"
#include "models/uploaded_media_item.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace maralen {

// Opens catalogue items the same way from every place that lists them (the
// home shelf, the media hub, the author pages).
class MediaCatalogNavigation {
 public:
  MediaCatalogNavigation() = delete;

  static const QString kUnavailableText;  // "Бұл медиа қазір қолжетімсіз"

  struct UploadOptions {
    QStringList badges;
    bool canDelete = false;
    std::function<QCoro::Task<bool>()> onDelete;
    bool allowPlatformOverride = false;
  };

  // A playable upload opens its watch screen and completes when that
  // closes; any other shows the unavailable message and completes at once.
  static QCoro::Task<void> openUpload(QWidget* context, UploadedMediaItem item, std::optional<QString> countryCode,
                                      QString subtitle, UploadOptions options);
  static QCoro::Task<void> openUpload(QWidget* context, UploadedMediaItem item, std::optional<QString> countryCode,
                                      QString subtitle);

  // A video course with lessons that play opens the lesson player on the
  // first of them; an audio course, or one with nothing to play yet, opens
  // the course page. Completes when the opened screen closes.
  static QCoro::Task<void> openCourse(QWidget* context, Course course, bool isAudio);
  // The published lessons that play, in course order.
  static QList<CourseContent> playableLessons(const Course& course);
};

}  // namespace maralen
