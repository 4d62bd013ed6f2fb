/*
 * Turns an uploaded item or a course into a route and hands it to the current Routes object,
 * finishing once the task for that opening has finished. An upload is first checked against the
 * country, and a refused one ends in a short message. A course opens either straight in its
 * lessons or on its own page.
 */
#include "widgets/media/media_catalog_navigation.h"

#include "models/media_book_summary.h"
#include "widgets/gradient_widgets.h"
#include "widgets/routes.h"

#include <QPointer>
#include <QWidget>

namespace maralen {

const QString MediaCatalogNavigation::kUnavailableText = QStringLiteral("Бұл медиа қазір қолжетімсіз");

// Not a coroutine itself: it returns the task of the full overload, with default options.
QCoro::Task<void> MediaCatalogNavigation::openUpload(QWidget* context, UploadedMediaItem item,
                                                     std::optional<QString> countryCode, QString subtitle) {
  return openUpload(context, std::move(item), std::move(countryCode), std::move(subtitle), UploadOptions());
}

// The arguments are taken by value because a coroutine can outlive the caller's variables.
QCoro::Task<void> MediaCatalogNavigation::openUpload(QWidget* context, UploadedMediaItem item,
                                                     std::optional<QString> countryCode, QString subtitle,
                                                     UploadOptions options) {
  const QPointer<QWidget> from(context);
  if (!item.isPlayableForCountry(countryCode)) {
    // A null context drops the message, but the item still isn't opened.
    if (from) showInfoSnackBar(from, kUnavailableText);
    co_return;
  }
  MediaRoute route;
  // These fields are read before the item is moved into the route below.
  route.mediaId = item.id;
  route.title = item.title;
  route.isAudio = item.isAudio();
  route.item = std::move(item);
  route.subtitle = std::move(subtitle);
  route.badges = std::move(options.badges);
  route.canDelete = options.canDelete;
  route.onDelete = std::move(options.onDelete);
  // The video screen finds the region itself.
  route.allowPlatformOverride = options.allowPlatformOverride;
  auto opening = Routes::current().openMedia(from, std::move(route));
  co_await opening;
}

// Keeps the order of the contents; the list is empty when none is playable.
QList<CourseContent> MediaCatalogNavigation::playableLessons(const Course& course) {
  QList<CourseContent> playlist;
  for (const CourseContent& content : MediaBookSummary::contents(course))
    if (content.isPlayable()) playlist.append(content);
  return playlist;
}

QCoro::Task<void> MediaCatalogNavigation::openCourse(QWidget* context, Course course, bool isAudio) {
  const QPointer<QWidget> from(context);
  const QList<CourseContent> playlist = playableLessons(course);
  // Audio courses and those without a playable lesson fall through to the course page.
  if (!isAudio && !playlist.isEmpty()) {
    LessonRoute route;
    route.courseId = course.courseId;
    route.courseTitle = course.title;
    for (const CourseContent& content : playlist) route.playlist.append(content.toJson());
    // Indexes the filtered list: if the first of five contents isn't playable, 0 means the second.
    route.position = 0;
    route.thumbnailUrl = course.thumbnailUrl ? course.thumbnailUrl : course.coverUrl;
    route.course = course;
    auto opening = Routes::current().openLesson(from, std::move(route));
    co_await opening;
    co_return;
  }
  CourseRoute route{course.courseId, course};
  auto opening = Routes::current().openCourse(from, std::move(route));
  co_await opening;
}

}  // namespace maralen
