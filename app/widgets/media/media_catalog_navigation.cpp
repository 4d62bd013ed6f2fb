#include "widgets/media/media_catalog_navigation.h"

#include "widgets/gradient_widgets.h"
#include "widgets/routes.h"

#include <QPointer>
#include <QWidget>

namespace maralen {

const QString MediaCatalogNavigation::kUnavailableText = QStringLiteral("Бұл медиа қазір қолжетімсіз");

QCoro::Task<void> MediaCatalogNavigation::openUpload(QWidget* context, UploadedMediaItem item,
                                                     std::optional<QString> countryCode, QString subtitle) {
  return openUpload(context, std::move(item), std::move(countryCode), std::move(subtitle), UploadOptions());
}

QCoro::Task<void> MediaCatalogNavigation::openUpload(QWidget* context, UploadedMediaItem item,
                                                     std::optional<QString> countryCode, QString subtitle,
                                                     UploadOptions options) {
  const QPointer<QWidget> from(context);
  if (!item.isPlayableForCountry(countryCode)) {
    if (from) showInfoSnackBar(from, kUnavailableText);
    co_return;
  }
  MediaRoute route;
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

}  // namespace maralen
