/*
 * Delivers a shared file by saving a copy through GalleryExportService and opening the folder that
 * holds it. Callers reach the sink through ShareSink::current(), which prefers an installed sink
 * over the desktop one in the same context slot.
 */
#include "services/share_sink.h"

#include "platform/url_launcher.h"
#include "services/gallery_export_service.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QFileInfo>
#include <QUrl>

namespace maralen {
namespace {

struct ShareSinkSlot {
  std::shared_ptr<ShareSink> installed;
  DownloadsShareSink downloads;
};

ShareSinkSlot& shareSinkSlot() {
  return AppContext::current().get<ShareSinkSlot>();
}

}  // namespace

ShareSink& ShareSink::current() {
  ShareSinkSlot& slot = shareSinkSlot();
  // The reference is borrowed from the slot: install() may destroy the sink it points to, so do
  // not keep it across that call.
  return slot.installed ? *slot.installed : static_cast<ShareSink&>(slot.downloads);
}

void ShareSink::install(std::shared_ptr<ShareSink> sink) {
  shareSinkSlot().installed = std::move(sink);
}

QCoro::Task<void> DownloadsShareSink::shareFile(QString path, QString fileName) {
  const bool saved = co_await GalleryExportService::saveFileCopy(path, fileName);
  if (!saved) {
    const std::optional<QString> why = GalleryExportService::lastError();
    // The service's last error follows after a colon only when it has a text.
    throw AppError(QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау сәтсіз") +
                   (why && !why->isEmpty() ? QStringLiteral(": ") + *why : QString()));
  }
  lastSavedPath_ = GalleryExportService::lastSavedPath();
  // The folder is shown so the user finds the file at once; a desktop
  // without a file manager simply shows nothing.
  if (lastSavedPath_) UrlLauncher::current().openUrl(QUrl::fromLocalFile(QFileInfo(*lastSavedPath_).absolutePath()));
}

}  // namespace maralen
