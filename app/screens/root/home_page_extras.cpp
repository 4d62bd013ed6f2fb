// Two actions of the root screen that make something outside the home: the
// full-length home screenshot saved into Downloads, and the desktop update
// launch with its download dialog.
#include "screens/root/home_page.h"

#include "controllers/settings_controller.h"
#include "services/diagnostic_sanitizer.h"
#include "services/gallery_export_service.h"
#include "services/update_installer.h"
#include "storage/worker_job.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/stitched_picture.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home/update_download_dialog.h"
#include "widgets/home_discovery_view.h"

#include <QDateTime>
#include <QDebug>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace maralen {

const QString HomePage::kScreenshotDenied = QStringLiteral("Галереяға сақтауға рұқсат берілмеді");
const QString HomePage::kScreenshotFailedPrefix = QStringLiteral("Сақтау қатесі: ");
const QString HomePage::kScreenshotNotReady = QStringLiteral("Home мазмұны дайын емес");
const QString HomePage::kScreenshotNoBoundary = QStringLiteral("Скриншот аймағы табылмады");
const QString HomePage::kScreenshotNoSize = QStringLiteral("Экран өлшемін оқу мүмкін болмады");
const QString HomePage::kScreenshotNoCapture = QStringLiteral("Скриншот алу сәтсіз");
const QString HomePage::kScreenshotNotSaved = QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау сәтсіз");
const QString HomePage::kScreenshotSaved = QStringLiteral("Home бетінің толық скриншоты Downloads қалтасына сақталды");
const QString HomePage::kUpdateDownloadFailed = QStringLiteral("Жаңарту файлын қолданба ішінде жүктеу сәтсіз болды");
const QString HomePage::kUpdateInstalling = QStringLiteral("Жаңарту орнатылып, қолданба қайта іске қосылады…");
const QString HomePage::kUpdateInstallNotStarted = QStringLiteral("Жаңартуды автоматты орнату басталмады");

namespace {

// The failures the screenshot raises itself read as exceptions do.
QString raised(const QString& message) {
  return QStringLiteral("Exception: ") + message;
}

// The boundary as it stands, drawn at `scale` on white.
QImage renderBoundary(QWidget* boundary, qreal scale) {
  const QSize size = boundary->size();
  const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
  if (pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  boundary->render(&image);
  return image;
}

}  // namespace

// --- Home screenshot ----------------------------------------------------------------------

void HomePage::pushScreenshotAction(HomeDiscoveryInputs& in) {
  // While one is being saved the feed offers none (and withdraws its menu).
  if (savingScreenshot_) {
    in.onSaveScreenshot = nullptr;
  } else if (!in.onSaveScreenshot) {
    in.onSaveScreenshot = [self = QPointer<HomePage>(this)] {
      if (self) spawn(self->saveHomeScreenshot(), QStringLiteral("home screenshot"));
    };
  }
}

void HomePage::showHomeExportSnackBar(const QString& text, bool isError) {
  if (isError)
    showErrorSnackBar(this, text);
  else
    showSuccessSnackBar(this, text);
}

QCoro::Task<void> HomePage::settleFeed(int offset) {
  const QPointer<HomePage> self(this);
  homeScroll()->verticalScrollBar()->setValue(offset);
  co_await sleep(kScreenshotSettleMs);
  // Two frame ends: the list lays out at its new offset, then paints.
  for (int i = 0; i < 2 && self; ++i) {
    QCoro::Task<bool> frame = FrameClock::endOfFrame(self.data());
    co_await frame;
  }
}

QCoro::Task<void> HomePage::saveHomeScreenshot() {
  if (savingScreenshot_) co_return;
  const QPointer<HomePage> self(this);
  savingScreenshot_ = true;
  pushInputs();

  QScrollArea* scroll = discovery_ ? homeScroll() : nullptr;
  const bool attached = scroll && scroll->widget();
  const int savedOffset = attached ? scroll->verticalScrollBar()->value() : 0;
  const double ratio =
      window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : devicePixelRatioF();

  QCoro::Task<bool> asking =
      parts_.screenshotPermission ? parts_.screenshotPermission() : GalleryExportService::ensurePermission();
  const bool allowed = co_await asking;
  if (!self) co_return;
  if (!allowed) {
    showHomeExportSnackBar(kScreenshotDenied, true);
  } else {
    QCoro::Task<std::optional<QString>> taking = takeHomeScreenshot(ratio);
    const std::optional<QString> failure = co_await taking;
    if (!self) co_return;
    if (failure) showHomeExportSnackBar(kScreenshotFailedPrefix + *failure, true);
  }

  if (attached && discovery_) {
    QScrollBar* bar = homeScroll()->verticalScrollBar();
    bar->setValue(std::clamp(savedOffset, 0, bar->maximum()));
  }
  savingScreenshot_ = false;
  pushInputs();
}

// The failure's text, or none once the picture is saved (and announced).
QCoro::Task<std::optional<QString>> HomePage::takeHomeScreenshot(double ratio) {
  const QPointer<HomePage> self(this);
  if (!discovery_ || !homeScroll()->widget()) co_return raised(kScreenshotNotReady);

  QCoro::Task<void> toTop = settleFeed(0);
  co_await toTop;
  if (!self) co_return std::nullopt;
  QWidget* boundary = captureBoundary();
  if (!boundary || !boundary->isVisible()) co_return raised(kScreenshotNoBoundary);

  const double scale = std::clamp(ratio, 1.0, 3.0);
  QScrollBar* bar = homeScroll()->verticalScrollBar();
  const int visible = homeScroll()->viewport()->height();
  const int maximum = bar->maximum();
  if (visible <= 0) co_return raised(kScreenshotNoSize);

  const auto topOf = [scale](int offset) { return int(std::lround(offset * scale)); };
  // Stitching and encoding run on a worker, one capture at a time, so the
  // UI thread only draws the captures; the picture is the worker's while a
  // job runs.
  if (!screenshotWorker_) {
    screenshotWorker_ = new QThreadPool(this);
    screenshotWorker_->setMaxThreadCount(1);
  }
  const auto picture =
      std::make_shared<StitchedPicture>(std::max(1, int(std::ceil((double(maximum) + visible) * scale))));
  // Offsets a screen apart, the last one clamped to the end, so the tail of
  // a feed that is not a whole number of screens is taken too; the overlap
  // is drawn over.
  QList<int> offsets;
  for (qint64 at = 0; at < qint64(maximum) + visible; at += visible) offsets << int(std::min<qint64>(at, maximum));
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

  for (qsizetype i = 0; i < offsets.size(); ++i) {
    const int offset = offsets[i];
    QCoro::Task<void> moving = settleFeed(offset);
    co_await moving;
    if (!self) co_return std::nullopt;
    boundary = captureBoundary();
    if (!boundary) co_return raised(kScreenshotNoBoundary);
    const int nextTop = i + 1 < offsets.size() ? topOf(offsets[i + 1]) : picture->plannedHeight();
    QImage capture =
        parts_.screenshotCapture ? parts_.screenshotCapture(boundary, scale) : renderBoundary(boundary, scale);
    // Each capture goes as soon as its rows are taken.
    std::function<bool()> stitch = [picture, capture = std::move(capture), top = topOf(offset), nextTop] {
      return picture->add(capture, top, nextTop);
    };
    QCoro::Task<bool> stitching = runOnWorker<bool>(screenshotWorker_, std::move(stitch));
    const bool added = co_await stitching;
    if (!self) co_return std::nullopt;
    if (!added) co_return raised(kScreenshotNoCapture);
  }

  std::function<std::optional<QByteArray>()> finish = [picture] { return picture->finish(); };
  QCoro::Task<std::optional<QByteArray>> encoding =
      runOnWorker<std::optional<QByteArray>>(screenshotWorker_, std::move(finish));
  std::optional<QByteArray> bytes = co_await encoding;
  if (!self) co_return std::nullopt;
  if (!bytes) co_return raised(kScreenshotNoCapture);
  const QString name = QStringLiteral("home_%1").arg(Clock::current().nowUtc().toMSecsSinceEpoch());
  QCoro::Task<bool> saving = GalleryExportService::savePngBytes(std::move(*bytes), name);
  const bool saved = co_await saving;
  if (!self) co_return std::nullopt;
  if (!saved) {
    QString text = kScreenshotNotSaved;
    // The service's reason when it is fit to show: a local path or a
    // system error would turn the whole bar into the general failure text.
    if (const std::optional<QString> error = GalleryExportService::lastError(); error && !error->isEmpty()) {
      if (const QString shown = sanitizeUserVisibleError(*error, QString()); !shown.isEmpty())
        text += QStringLiteral(": ") + shown;
    }
    co_return raised(text);
  }
  showHomeExportSnackBar(GalleryExportService::saveSuccessMessage(kScreenshotSaved));
  co_return std::nullopt;
}

// --- Desktop update launch ----------------------------------------------------------------

UpdateDownloadDialog* HomePage::updateDialog() const {
  return updateDialog_.data();
}

UpdateInstaller& HomePage::updateInstaller() {
  if (!parts_.updateInstaller) parts_.updateInstaller = UpdateInstaller::forPlatform();
  return *parts_.updateInstaller;
}

QCoro::Task<void> HomePage::launchUpdate() {
  if (!homeState_->updateInfo()) co_return;
  QCoro::Task<void> launching = launchDesktopUpdate();
  co_await launching;
}

QCoro::Task<void> HomePage::launchDesktopUpdate() {
  const std::optional<UpdateInfo> info = homeState_->updateInfo();
  if (!info) co_return;
  // A launch already under way keeps its dialog.
  if (updateDialog_) co_return;
  const QPointer<HomePage> self(this);
  // The installer stays while the launch needs it, even past the page.
  updateInstaller();
  const std::shared_ptr<UpdateInstaller> installer = parts_.updateInstaller;
  auto cancelled = std::make_shared<bool>(false);

  auto* dialog = new UpdateDownloadDialog(this, settings_);
  updateDialog_ = dialog;
  connect(dialog, &UpdateDownloadDialog::cancelRequested, this, [installer, cancelled] {
    *cancelled = true;
    installer->cancelActiveDownload();
  });
  dialog->open();
  const QPointer<UpdateDownloadDialog> shown(dialog);

  std::optional<QString> package;
  try {
    QCoro::Task<std::optional<QString>> downloading = installer->download(*info, [shown](double fraction) {
      if (shown) shown->setProgress(fraction);
    });
    package = co_await downloading;
  } catch (const std::exception& error) {
    qWarning().noquote() << "Desktop update download error: " << error.what();
    package.reset();
  } catch (...) {
    qWarning().noquote() << "Desktop update download error: unknown";
    package.reset();
  }
  if (!self) co_return;
  // The dialog closes through its own handle, once.
  if (shown) shown->closeOnce();
  updateDialog_ = nullptr;
  if (*cancelled) co_return;
  if (!package) {
    showMessageBar(this, kUpdateDownloadFailed, MessageBar::background(MessageBar::Kind::Error), std::nullopt,
                   kUpdateMessageMs);
    co_return;
  }
  showMessageBar(this, kUpdateInstalling, MessageBar::background(MessageBar::Kind::Info), std::nullopt,
                 kUpdateMessageMs);
  co_await sleep(kUpdateInstallPauseMs);
  if (!self) co_return;
  bool started = false;
  try {
    QCoro::Task<bool> installing = installer->installAndRelaunch(*package, *info);
    started = co_await installing;
  } catch (...) {
    started = false;
  }
  if (!self) co_return;
  if (!started)
    showMessageBar(this, kUpdateInstallNotStarted, MessageBar::background(MessageBar::Kind::Error), std::nullopt,
                   kUpdateMessageMs);
}

}  // namespace maralen
