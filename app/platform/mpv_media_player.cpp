#include "platform/mpv_media_player.h"

#include "platform/mpv_library.h"

#include "utils/app_error.h"
#include "utils/async.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent>
#include <QtGlobal>

#include <QCoroFuture>

#include <mpv/client.h>
#include <mpv/render.h>

#include <clocale>
#include <mutex>

namespace maralen {
namespace {

const MpvApi& api() {
  return mpvApi();
}

constexpr int kMaxFrameWidth = 1280;

class MpvVideoController final : public VideoController {
 public:
  MpvVideoController(QUrl url, QList<std::pair<QString, QString>> options)
      : url_(std::move(url)), options_(std::move(options)), pump_(new QObject) {}

  ~MpvVideoController() override {
    // Without an awaited dispose(): stop the engine all the same.
    if (handle_) shutDown(handle_, render_);
    delete pump_;
  }

  QCoro::Task<void> initialize() override {
    const MpvApi& a = api();
    if (!a.loaded()) throw AppError(QStringLiteral("the media engine is not available: ") + a.error);
    if (!VideoPlayback::isPlayableAddress(url_)) throw AppError(QStringLiteral("not a playable video address"));
    // libmpv refuses a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    handle_ = a.create();
    if (!handle_) throw AppError(QStringLiteral("the media engine could not start"));
    const QList<std::pair<QString, QString>> fixed = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"tls-verify", "yes"},
        {"vo", "libmpv"},
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"terminal", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"hwdec", "no"},
    };
    for (const auto& [name, value] : fixed + options_)
      check(a.setOptionString(handle_, name.toUtf8().constData(), value.toUtf8().constData()), "an option");
    check(a.initialize(handle_), "start-up");

    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    check(a.renderCreate(&render_, handle_, params), "the renderer");
    QPointer<QObject> pump = pump_;
    // Both callbacks come on the engine's threads: they only post to the UI
    // thread, where pump_ lives; posts to a deleted pump are dropped.
    a.setWakeupCallback(handle_, &MpvVideoController::wakeup, this);
    a.renderSetUpdateCallback(render_, &MpvVideoController::renderNeeded, this);

    const QByteArray address = url_.toString(QUrl::FullyEncoded).toUtf8();
    const char* args[] = {"loadfile", address.constData(), nullptr};
    check(a.command(handle_, args), "opening the video");
    opened_ = std::make_unique<Completion<void>>();
    co_await *opened_;
    initialized_ = true;
  }

  void play() override { setPause(false); }
  void pause() override { setPause(true); }

  QCoro::Task<void> dispose() override {
    mpv_handle* handle = std::exchange(handle_, nullptr);
    mpv_render_context* render = std::exchange(render_, nullptr);
    listener_ = nullptr;
    if (opened_ && !opened_->isDone()) opened_->fail(std::make_exception_ptr(AppError("the video was closed")));
    if (!handle) co_return;
    // Shutting the engine down waits for its threads: not on the UI thread.
    QFuture<void> done = QtConcurrent::run([handle, render] { shutDown(handle, render); });
    co_await done;
  }

  bool isInitialized() const override { return initialized_; }
  bool isPlaying() const override { return playing_; }
  double aspectRatio() const override { return aspect_ > 0 ? aspect_ : 16.0 / 9.0; }
  QImage currentFrame() const override { return frame_; }
  void setChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }

 private:
  static void shutDown(mpv_handle* handle, mpv_render_context* render) {
    const MpvApi& a = api();
    if (render) a.renderFree(render);
    a.terminateDestroy(handle);
  }

  void check(int status, const char* what) {
    if (status >= 0) return;
    throw AppError(QStringLiteral("the media engine failed at %1: %2")
                       .arg(QLatin1String(what), QString::fromUtf8(api().errorString(status))));
  }

  static void wakeup(void* self) {
    auto* controller = static_cast<MpvVideoController*>(self);
    QMetaObject::invokeMethod(
        controller->pump_, [controller] { controller->drainEvents(); }, Qt::QueuedConnection);
  }
  static void renderNeeded(void* self) {
    auto* controller = static_cast<MpvVideoController*>(self);
    QMetaObject::invokeMethod(
        controller->pump_, [controller] { controller->drawFrame(); }, Qt::QueuedConnection);
  }

  void setPause(bool paused) {
    if (!handle_) return;
    int flag = paused ? 1 : 0;
    api().setProperty(handle_, "pause", MPV_FORMAT_FLAG, &flag);
    playing_ = !paused;
    if (listener_) listener_();
  }

  double doubleProperty(const char* name) const {
    double value = 0;
    if (api().getProperty(handle_, name, MPV_FORMAT_DOUBLE, &value) < 0) return 0;
    return value;
  }

  void drainEvents() {
    if (!handle_) return;
    for (;;) {
      mpv_event* event = api().waitEvent(handle_, 0);
      if (!event || event->event_id == MPV_EVENT_NONE) break;
      if (event->event_id == MPV_EVENT_FILE_LOADED || event->event_id == MPV_EVENT_VIDEO_RECONFIG) {
        const double w = doubleProperty("dwidth");
        const double h = doubleProperty("dheight");
        if (w > 0 && h > 0) {
          aspect_ = w / h;
          size_ = QSize(qMin(int(w), kMaxFrameWidth), qMax(1, int(qMin(int(w), kMaxFrameWidth) / aspect_)));
        }
        if (event->event_id == MPV_EVENT_FILE_LOADED && opened_ && !opened_->isDone()) opened_->complete();
      } else if (event->event_id == MPV_EVENT_END_FILE) {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        if (opened_ && !opened_->isDone()) {
          const QString why = end && end->error < 0 ? QString::fromUtf8(api().errorString(end->error))
                                                    : QStringLiteral("the video ended before it opened");
          opened_->fail(std::make_exception_ptr(AppError(QStringLiteral("the video could not be opened: ") + why)));
        }
        playing_ = false;
      } else if (event->event_id == MPV_EVENT_SHUTDOWN) {
        break;
      }
    }
    if (listener_) listener_();
  }

  void drawFrame() {
    if (!render_ || !(api().renderUpdate(render_) & MPV_RENDER_UPDATE_FRAME)) return;
    if (size_.isEmpty()) return;
    QImage image(size_, QImage::Format_RGBX8888);
    int size[2] = {image.width(), image.height()};
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (api().render(render_, params) < 0) return;
    frame_ = image;
    if (listener_) listener_();
  }

  QUrl url_;
  QList<std::pair<QString, QString>> options_;
  QObject* pump_;
  mpv_handle* handle_ = nullptr;
  mpv_render_context* render_ = nullptr;
  std::unique_ptr<Completion<void>> opened_;
  bool initialized_ = false;
  bool playing_ = false;
  double aspect_ = 0;
  QSize size_;
  QImage frame_;
  std::function<void()> listener_;
};

}  // namespace

bool MpvMediaPlayerBackend::isAvailable() {
  return api().loaded();
}

QString MpvMediaPlayerBackend::loadError() {
  return api().error;
}

std::shared_ptr<VideoController> MpvMediaPlayerBackend::createVideoController(const QUrl& url) {
  return std::make_shared<MpvVideoController>(url, options_);
}

void MpvMediaPlayerBackend::setOption(const QString& name, const QString& value) {
  options_ << std::pair(name, value);
}

}  // namespace maralen
