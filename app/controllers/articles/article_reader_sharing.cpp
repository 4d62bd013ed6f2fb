// The reader's share actions: the article's link on the clipboard, the
// full-length screenshot saved into Downloads in parts, and the PDF made
// from the same captures and handed to the share sink.
#include "controllers/articles/article_capture_parts.h"
#include "controllers/articles/article_reader_screen_state.h"

#include "config/api_config.h"
#include "platform/clipboard.h"
#include "services/gallery_export_service.h"
#include "services/share_sink.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/plain_exception.h"

#include <QBuffer>
#include <QDebug>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace maralen {
namespace {

// A capture that could not be made; `allocation` when memory ran out.
class CaptureError : public AppError {
 public:
  // exportPdf picks its error text by `allocation`, while saveArticleScreenshot shows the message
  // as it is.
  CaptureError(const QString& message, bool allocation) : AppError(message), allocation(allocation) {}
  bool allocation;
};

// The capture stopped because the screen went away: nothing to report.
class CaptureAbandoned : public AppError {
 public:
  CaptureAbandoned() : AppError(QStringLiteral("the reader closed during the capture")) {}
};

// Works on UTF-16 units, so each Cyrillic letter becomes one underscore: "Қазақ 1" with keepSpace
// gives "_____ 1", without it "______1". The length never changes.
QString asciiSafe(const QString& text, bool keepSpace) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                      u == '-' || (keepSpace && u == ' ');
    out += kept ? c : QChar(u'_');
  }
  return out;
}

// The PNG writer at compression level 6: Qt reads the level from the
// quality as (100 - quality) * 9 / 91.
QByteArray encodePng(const QImage& image) {
  // An empty array is the failure signal, which the caller must test for before it stores
  // anything.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // (100 - 39) * 9 / 91 is 6.03, which integer division cuts to 6.
  writer.setQuality(39);
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace

const QString ArticleReaderScreenState::kLinkCopiedText = QStringLiteral("Сілтеме алмасу буферіне көшірілді!");
const QString ArticleReaderScreenState::kLinkFailedText = QStringLiteral("Сілтемені көшіру сәтсіз аяқталды");
const QString ArticleReaderScreenState::kNoArticleToSaveText = QStringLiteral("Сақтауға мақала табылмады");
const QString ArticleReaderScreenState::kCaptureFailedText = QStringLiteral("Скриншот алу сәтсіз");

// --- Names ---------------------------------------------------------------

QString ArticleReaderScreenState::articleShareLink(const QString& origin, const QString& articleId, bool tote) {
  // The id is one path segment whatever it holds ("/", "?", "#", spaces).
  QString link = origin + QStringLiteral("/maralen/article/") + QString::fromLatin1(QUrl::toPercentEncoding(articleId));
  if (tote) link += QStringLiteral("?tote=1");
  return link;
}

// Keeps only scheme, host and an explicit port of the base URL and drops its path, since the share
// path is appended to the bare origin. QUrl::port() is -1 when the URL names no port, hence the
// test.
QString ArticleReaderScreenState::articleShareLink() const {
  const QUrl primary(ApiConfig::primaryBaseUrl());
  QString origin = primary.scheme() + QStringLiteral("://") + primary.host();
  if (primary.port() > 0) origin += u':' + QString::number(primary.port());
  return articleShareLink(origin, article_ ? article_->id : QString(), toteOn());
}

// Gives a name without an extension. Id "a/1" at time 1000 as part 2 of several becomes
// "article_a_1_1000_part2"; an empty id leaves "article_1000".
QString ArticleReaderScreenState::screenshotFileName(const QString& articleId, qint64 epochMs, int part,
                                                     bool severalParts) {
  const QString id = articleId.isEmpty() ? QString() : asciiSafe(articleId, false);
  QString name =
      (id.isEmpty() ? QStringLiteral("article") : QStringLiteral("article_") + id) + u'_' + QString::number(epochMs);
  if (severalParts) name += QStringLiteral("_part") + QString::number(part);
  return name;
}

QString ArticleReaderScreenState::pdfFileName(const QString& title) {
  return asciiSafe(title, true) + QStringLiteral(".pdf");
}

// The height to width ratio of A4, so that a full slice fills a page: width 1080 gives 1527 rows.
// The floor of 1 keeps a zero width from asking for empty slices.
int ArticleReaderScreenState::pdfSliceRows(int width) {
  return std::max(1, int(std::lround(width * 1.414)));
}

// --- Link ----------------------------------------------------------------

QCoro::Task<void> ArticleReaderScreenState::copyArticleLink() {
  if (isDisposed()) co_return;
  try {
    Clipboard::current().setText(articleShareLink());
    trackBottomAction(QStringLiteral("share"), QStringLiteral("share"), Json{{"shareTarget", "link"}},
                      QStringLiteral("share_copy_link"));
    postSuccess(kLinkCopiedText);
  } catch (const std::exception& error) {
    qInfo().noquote() << "article reader: the link was not copied:" << failureTextForm(error);
    postError(kLinkFailedText);
  }
}

// --- Capture -------------------------------------------------------------

void ArticleReaderScreenState::setExporting(bool exporting) {
  if (isExporting_ == exporting) return;
  isExporting_ = exporting;
  emit actionsChanged();
}

QCoro::Task<void> ArticleReaderScreenState::settleFrame() {
  // The fixed delay comes first, then the end of the frame if the hook is set; without the hook
  // the delay alone has to do.
  co_await sleep(kCaptureSettleMs);
  if (isDisposed() || !hooks_.endOfFrame) co_return;
  QCoro::Task<bool> frame = hooks_.endOfFrame();
  co_await frame;
}

// Scrolls the page one viewport at a time, feeds the captures to the assembler and hands each
// finished part to `takePart`, which is awaited before scrolling goes on. Reports failure by
// exception, and only after the scroll position is restored. `partsOut` and the lastCapture fields
// are written on success alone.
QCoro::Task<void> ArticleReaderScreenState::captureContent(
    std::function<int(int)> partRows, std::function<QCoro::Task<void>(QImage part, int number, bool more)> takePart,
    bool messages, int* partsOut) {
  (void)messages;
  // The screen can go away during any co_await, so this token is tested after each one before a
  // member is touched.
  Lifetime alive = lifetime();
  const std::optional<ArticleScrollMetrics> start = scrollMetrics();
  if (!start) throw CaptureError(QStringLiteral("Мақала мазмұны дайын емес"), false);
  const double remembered = start->pixels;
  double maxExtent = std::max(0.0, start->maxExtent);
  const auto jump = [this](double offset) {
    if (hooks_.jumpTo) hooks_.jumpTo(offset);
  };
  // The exception is parked here so that success and failure share the one scroll restore below
  // the try block.
  std::exception_ptr failure;
  try {
    jump(0);
    co_await settleFrame();
    if (!alive) throw CaptureAbandoned();
    if (!hooks_.captureViewport) throw CaptureError(QStringLiteral("Скриншот аймағы табылмады"), false);
    // Read again after the jump and the settled frame, as the extent measured at the start may
    // have changed with the layout. The restore at the end clamps to this newer extent.
    const std::optional<ArticleScrollMetrics> metrics = scrollMetrics();
    const double viewport = metrics ? metrics->viewport : 0;
    maxExtent = metrics ? std::max(0.0, metrics->maxExtent) : maxExtent;
    // Written as a negation so that NaN fails too. The viewport is also the loop's step, and a
    // step of zero would never end the loop.
    if (!(viewport > 0)) throw CaptureError(QStringLiteral("Экран өлшемін оқу мүмкін болмады"), false);
    const double ratio = std::clamp(hooks_.devicePixelRatio ? hooks_.devicePixelRatio() : 1.0, 1.0, 3.0);
    // Scrollable extent plus one viewport is the full content height: extent 1000, viewport 800
    // and ratio 2 give 3600 rows.
    const int canvasHeight = std::max(1, int(std::ceil((maxExtent + viewport) * ratio)));
    CapturePartAssembler parts(std::move(partRows), canvasHeight);
    int number = 0;
    // With extent 1000 and viewport 800, t runs 0, 800, 1600 while the clamped offset runs 0, 800,
    // 1000. The last capture therefore overlaps the one before it by 600, and passing its real
    // offset to the assembler (row 2000 at ratio 2) puts it in the right place.
    for (double t = 0; t < maxExtent + viewport; t += viewport) {
      const double s = std::clamp(t, 0.0, maxExtent);
      jump(s);
      co_await settleFrame();
      if (!alive || !hooks_.captureViewport) throw CaptureAbandoned();
      const QImage capture = hooks_.captureViewport(ratio);
      // One missing capture does not stop the run; the check after the loop decides whether enough
      // was gathered.
      if (capture.isNull()) continue;
      if (!parts.add(capture, int(std::lround(s * ratio)))) throw CaptureError(kCaptureFailedText, true);
      // Parts finished while scrolling go out with `more` set, even if finish() then has nothing
      // left. Numbering starts at 1 and runs on into the remaining parts.
      for (QImage& part : parts.takeCompleted()) {
        co_await takePart(std::move(part), ++number, true);
        if (!alive) throw CaptureAbandoned();
      }
    }
    QList<QImage> rest = parts.finish();
    if (!parts.started() || parts.filled() < 1 || (number == 0 && rest.isEmpty()))
      throw CaptureError(kCaptureFailedText, false);
    for (qsizetype i = 0; i < rest.size(); ++i) {
      co_await takePart(std::move(rest[i]), ++number, i + 1 < rest.size());
      if (!alive) throw CaptureAbandoned();
    }
    if (partsOut) *partsOut = number;
    lastCapturePeakRows_ = parts.peakRowsHeld();
    lastCaptureWidth_ = parts.width();
  } catch (...) {
    failure = std::current_exception();
  }
  // The reader finds the page where it was, also after a failure.
  if (alive) jump(std::clamp(remembered, 0.0, maxExtent));
  // The original exception goes on unchanged, so callers can still tell CaptureAbandoned from
  // CaptureError by type.
  if (failure) std::rethrow_exception(failure);
}

// --- Screenshot ----------------------------------------------------------

QCoro::Task<void> ArticleReaderScreenState::saveArticleScreenshot() {
  if (isExporting_ || isDisposed()) co_return;
  if (!article_) {
    postError(kNoArticleToSaveText);
    co_return;
  }
  Lifetime alive = lifetime();
  // Copied before the first co_await, because article_ may be different by the time the parts are
  // named.
  const QString id = article_->id;
  // Set before the permission request is awaited, so a second tap during that request ends at the
  // guard above.
  setExporting(true);
  const bool permitted = co_await GalleryExportService::ensurePermission();
  if (!alive) co_return;
  if (!permitted) {
    postError(QStringLiteral("Галереяға сақтауға рұқсат берілмеді"));
    setExporting(false);
    co_return;
  }
  try {
    int saved = 0;
    // `saved` is captured by reference, which holds because this coroutine's frame waits for
    // captureContent to finish. Any throw in here ends the capture and reaches the handlers below
    // through it.
    const auto save = [id, &saved](QImage part, int number, bool more) -> QCoro::Task<void> {
      // The closure holds its own QImage; the pixels are implicitly shared, so this copies no
      // image data.
      std::function<QByteArray()> encode = [part] { return encodePng(part); };
      const QByteArray bytes = co_await runOnWorker<QByteArray>(nullptr, std::move(encode));
      if (bytes.isEmpty()) throw CaptureError(kCaptureFailedText, false);
      // A lone part (number 1, `more` false) gets no suffix. The first of several is already known
      // by `more`, the later ones by their number.
      const QString name = screenshotFileName(id, Clock::current().nowMs(), number, number > 1 || more);
      const bool stored = co_await GalleryExportService::savePngBytes(bytes, name);
      if (!stored) {
        const std::optional<QString> why = GalleryExportService::lastError();
        throw AppError(QStringLiteral("Downloads қалтасына") + QStringLiteral(" сақтау сәтсіз") +
                       (why && !why->isEmpty() ? QStringLiteral(": ") + *why : QString()));
      }
      ++saved;
    };
    int parts = 0;
    co_await captureContent([](int) { return kScreenshotPartRows; }, save, true, &parts);
    if (!alive) co_return;
    const QString message = saved < 2 ? QStringLiteral("Мақаланың толық скриншоты Downloads қалтасына сақталды")
                                      : QStringLiteral("Мақаланың толық скриншоты ") + QString::number(saved) +
                                            QStringLiteral(" бөлік болып ") + QStringLiteral("Downloads қалтасына") +
                                            QStringLiteral(" сақталды");
    postSuccess(GalleryExportService::saveSuccessMessage(message));
    trackBottomAction(QStringLiteral("share"), QStringLiteral("share"),
                      Json{{"shareTarget", "screenshot"}, {"parts", saved}}, QStringLiteral("share_export_screenshot"));
  } catch (const CaptureAbandoned&) {
    co_return;
  } catch (const AppError& error) {
    // CaptureAbandoned is an AppError as well, so its handler has to stand before this one to be
    // reached.
    if (alive) postError(QStringLiteral("Сақтау қатесі: ") + error.message());
  } catch (const std::exception& error) {
    if (alive) postError(QStringLiteral("Сақтау қатесі: ") + QString::fromUtf8(error.what()));
  }
  if (alive) setExporting(false);
}

// --- PDF -----------------------------------------------------------------

QCoro::Task<void> ArticleReaderScreenState::exportPdf() {
  if (!article_ || isDisposed()) co_return;
  Lifetime alive = lifetime();
  const QString title = article_->title;
  setExporting(true);
  try {
    // Pages go to a file as they are made, so the document never needs the
    // whole page in memory.
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open()) throw AppError(QStringLiteral("уақытша файл ашылмады"));
    // Declared after the file and before the painter: if an exception unwinds the block, the
    // painter goes first, then the writer, then the file they write to.
    auto writer = std::make_unique<QPdfWriter>(file.get());
    writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // At 72 dpi one unit is one point, so a margin-free A4 page is about 595 by 842 units.
    writer->setResolution(72);
    auto painter = std::make_unique<QPainter>();
    int pages = 0;
    const auto addPage = [&writer, &painter, &pages](QImage slice, int, bool) -> QCoro::Task<void> {
      // QPdfWriter opens with its first page in place, so newPage() is needed only from the second
      // slice on. Beginning the painter here also means nothing is drawn until a slice exists.
      if (pages == 0) {
        if (!painter->begin(writer.get())) throw AppError(QStringLiteral("PDF жазылмады"));
      } else if (!writer->newPage()) {
        throw AppError(QStringLiteral("PDF беті қосылмады"));
      }
      const QRectF page(QPointF(0, 0), QSizeF(writer->width(), writer->height()));
      // Scales the slice to the page width and centres it vertically. A last slice of 1080 by 500
      // on a 595 by 842 page becomes about 275 high and starts near 283.
      const double height = slice.height() * page.width() / std::max(1, slice.width());
      painter->drawImage(QRectF(0, (page.height() - height) / 2, page.width(), height), slice);
      ++pages;
      // Nothing is awaited here, but co_return makes the lambda a coroutine, as the `takePart`
      // signature requires a task.
      co_return;
    };
    try {
      co_await captureContent(&ArticleReaderScreenState::pdfSliceRows, addPage, false, nullptr);
    } catch (const CaptureError& error) {
      // Replaces the detailed capture message with one of two texts. CaptureAbandoned is no
      // CaptureError, so it passes this handler and reaches the outer one.
      throw AppError(error.allocation ? kCaptureFailedText : QStringLiteral("Бет мазмұны оқылмады"));
    }
    if (!alive) co_return;
    // The order matters: ending the painter completes the document, then the writer goes, then the
    // file is flushed. Only after that can a reader of the path find the whole PDF.
    if (painter->isActive()) painter->end();
    writer.reset();
    file->flush();
    const QString path = file->fileName();
    // The temporary file is deleted when `file` leaves this block, so the share has to be awaited
    // while it is still in scope.
    co_await ShareSink::current().shareFile(path, pdfFileName(title));
    if (!alive) co_return;
    trackBottomAction(QStringLiteral("share"), QStringLiteral("share"), Json{{"shareTarget", "pdf"}},
                      QStringLiteral("share_export_pdf"));
  } catch (const CaptureAbandoned&) {
    co_return;
  } catch (const AppError& error) {
    if (alive) postError(QStringLiteral("PDF сақтау қатесі: ") + error.message());
  } catch (const std::exception& error) {
    if (alive) postError(QStringLiteral("PDF сақтау қатесі: ") + QString::fromUtf8(error.what()));
  }
  if (alive) setExporting(false);
}

}  // namespace maralen
