#include "platform/mpv_media_player.h"

#include "platform/engine_queue.h"
#include "platform/mpv_library.h"
#include "platform/mpv_log_status.h"

#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtGlobal>

#include <QCoroFuture>

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <mutex>
#include <optional>

namespace maralen {
namespace {

const MpvApi& api() {
  return mpvApi();
}

// Position changes alone tell the listeners at most this often.
constexpr qint64 kPositionNoticeMs = 200;

// What the engine's render callback and the render worker share with the
// controller. It outlives the render context: the callback may fire until
// the context is freed.
struct RenderShared : std::enable_shared_from_this<RenderShared> {
  std::mutex mutex;
  // The engine, from its start on the engine queue to its end there.
  mpv_handle* handle = nullptr;
  mpv_render_context* render = nullptr;
  QSize size;
  // The controller's UI-thread object; null once the controller is gone.
  QObject* pump = nullptr;
  std::function<void(QImage)> deliver;
  // Asks the UI thread to read the engine's events; empty once the
  // controller has let the engine go. Under a lock of its own: the render
  // worker holds the other while it waits for the engine, whose threads
  // call the wakeup.
  std::mutex wakeMutex;
  std::function<void()> wake;
  std::atomic<bool> pending{false};

  // Called on the engine's threads, under the engine's lock that also
  // guards clearing the callback: it only posts to the UI thread.
  static void wakeup(void* context) {
    auto* self = static_cast<RenderShared*>(context);
    std::lock_guard lock(self->wakeMutex);
    if (self->wake) self->wake();
  }

  // Called on the engine's threads: only hands the work to a worker.
  static void renderNeeded(void* context) {
    auto* self = static_cast<RenderShared*>(context);
    if (self->pending.exchange(true)) return;
    std::shared_ptr<RenderShared> owner = self->shared_from_this();
    QThreadPool::globalInstance()->start([owner] { owner->renderFrame(); });
  }

  // On a worker: draws the newest picture and posts it to the UI thread.
  void renderFrame() {
    std::lock_guard lock(mutex);
    pending = false;
    if (!render || !(api().renderUpdate(render) & MPV_RENDER_UPDATE_FRAME) || size.isEmpty() || !pump) return;
    QImage image(size, QImage::Format_RGBX8888);
    int dimensions[2] = {image.width(), image.height()};
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dimensions},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (api().render(render, params) < 0) return;
    QMetaObject::invokeMethod(
        pump, [deliver = deliver, image] { deliver(image); }, Qt::QueuedConnection);
  }
};

// Frees the renderer and the engine; waits for the engine's threads, so
// never on the UI thread.
void shutDown(mpv_handle* handle, const std::shared_ptr<RenderShared>& shared) {
  const MpvApi& a = api();
  if (handle) a.setWakeupCallback(handle, nullptr, nullptr);
  {
    std::lock_guard lock(shared->mutex);
    if (shared->render) a.renderFree(std::exchange(shared->render, nullptr));
  }
  if (handle) a.terminateDestroy(handle);
}

// What a video's start on the engine queue gives back.
struct EngineStart {
  QString failure;
};

// On the engine queue: maps the library (its first use in the process
// costs a few hundred milliseconds), starts an engine with `settings`, and
// opens `address`. The engine lands in `shared` unless the controller let
// go of it first.
EngineStart startEngine(const VideoPlayerOptions& options, const QList<std::pair<QString, QString>>& settings,
                        const QByteArray& address, const std::shared_ptr<RenderShared>& shared) {
  const MpvApi& a = api();
  if (!a.loaded()) return {QStringLiteral("the media engine is not available: ") + a.error};
  // libmpv refuses a locale whose numbers are not written the C way.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = a.create();
  if (!handle) return {QStringLiteral("the media engine could not start")};
  const auto failed = [&](int status, const char* what) {
    shutDown(handle, shared);
    return EngineStart{QStringLiteral("the media engine failed at %1: %2")
                           .arg(QLatin1String(what), QString::fromUtf8(a.errorString(status)))};
  };
  if (const int status = applyMpvFixedOptions(a, handle, options.caFile); status < 0)
    return failed(status, "an option");
  if (const int status = applyMpvSourceOptions(a, handle, options.headers, false); status < 0)
    return failed(status, "the request headers");
  for (const auto& [name, value] : settings)
    if (const int status = a.setOptionString(handle, name.toUtf8().constData(), value.toUtf8().constData()); status < 0)
      return failed(status, "an option");
  if (const int status = a.initialize(handle); status < 0) return failed(status, "start-up");
  // While it opens, the trace lines name every answer's status; they are
  // read for it and kept nowhere.
  a.requestLogMessages(handle, "trace");
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context* render = nullptr;
  if (const int status = a.renderCreate(&render, handle, params); status < 0) return failed(status, "the renderer");
  {
    std::lock_guard lock(shared->mutex);
    shared->render = render;
  }
  for (const auto& [name, format] : {std::pair{"time-pos", MPV_FORMAT_DOUBLE}, std::pair{"duration", MPV_FORMAT_DOUBLE},
                                     std::pair{"eof-reached", MPV_FORMAT_FLAG}, std::pair{"pause", MPV_FORMAT_FLAG},
                                     std::pair{"dwidth", MPV_FORMAT_INT64}, std::pair{"dheight", MPV_FORMAT_INT64}})
    a.observeProperty(handle, 0, name, format);
  // Both callbacks come on the engine's threads and only post onwards.
  a.setWakeupCallback(handle, &RenderShared::wakeup, shared.get());
  a.renderSetUpdateCallback(render, &RenderShared::renderNeeded, shared.get());
  const char* args[] = {"loadfile", address.constData(), nullptr};
  if (const int status = a.command(handle, args); status < 0) return failed(status, "opening the video");
  std::lock_guard lock(shared->mutex);
  shared->handle = handle;
  return {};
}

class MpvVideoController final : public VideoController {
 public:
  MpvVideoController(QUrl url, VideoPlayerOptions options, QList<std::pair<QString, QString>> extra)
      : url_(std::move(url)),
        options_(std::move(options)),
        extra_(std::move(extra)),
        pump_(new QObject),
        shared_(std::make_shared<RenderShared>()) {
    shared_->pump = pump_;
    shared_->deliver = [this](QImage image) { frameReady(std::move(image)); };
    // Posts to a deleted pump are dropped.
    shared_->wake = [this, pump = pump_] {
      QMetaObject::invokeMethod(
          pump, [this] { drainEvents(); }, Qt::QueuedConnection);
    };
  }

  ~MpvVideoController() override {
    *alive_ = false;
    // Without an awaited dispose(): the engine stops all the same, off the
    // UI thread.
    detach(false);
    delete pump_;
  }

  QCoro::Task<void> initialize() override {
    if (!VideoPlayback::isPlayableAddress(url_)) throw AppError(QStringLiteral("not a playable video address"));
    if (!isSafeForMpv(options_.headers))
      throw FormatError(QStringLiteral("a request header holds a line break or is not a header"));
    opened_ = std::make_unique<Completion<void>>();
    if (options_.openTimeoutMs > 0) {
      const qint64 limit = options_.openTimeoutMs;
      openLimit_.start(limit, [this, limit] {
        if (!opened_ || opened_->isDone()) return;
        opened_->fail(std::make_exception_ptr(
            TimeoutError(QStringLiteral("TimeoutException: the video did not open within %1 ms").arg(limit))));
        // Ending the engine is what cancels its network read.
        detach(true);
      });
    }
    QList<std::pair<QString, QString>> settings = {
        {"vo", "libmpv"}, {"pause", "yes"}, {"osc", "no"}, {"input-vo-keyboard", "no"}, {"hwdec", "no"},
    };
    if (!options_.audioOutput.isEmpty()) settings << std::pair(QStringLiteral("ao"), options_.audioOutput);
    settings += extra_;
    // Starting an engine, and mapping the library the first time, would
    // hold the UI thread for a few hundred milliseconds: the engine queue
    // does it.
    auto start = std::make_shared<EngineStart>();
    QFuture<EngineStatus> starting = engine_.post(
        [start, options = options_, settings, address = url_.toString(QUrl::FullyEncoded).toUtf8(), shared = shared_] {
          *start = startEngine(options, settings, address, shared);
          return EngineStatus{start->failure.isEmpty() ? 0 : -1, "start"};
        });
    // The controller may go while its engine starts.
    const std::shared_ptr<bool> alive = alive_;
    co_await starting;
    if (!*alive) throw AppError(QStringLiteral("the video was closed"));
    if (!start->failure.isEmpty()) {
      openLimit_.cancel();
      throw AppError(start->failure);
    }
    // A controller let go meanwhile ends the engine on the queue, after
    // its start, and its open has failed.
    if (!detached_) {
      std::lock_guard lock(shared_->mutex);
      handle_ = shared_->handle;
    }
    // What the engine said before the handle was here.
    drainEvents();
    co_await *opened_;
    openLimit_.cancel();
    initialized_ = true;
    notify();
  }

  void play() override {
    if (!handle_) return;
    // An ended video starts again from its beginning; it never loops.
    if (completed_) {
      engine_.post([handle = handle_] {
        const char* args[] = {"seek", "0", "absolute", nullptr};
        return EngineStatus{api().command(handle, args), "seek"};
      });
      completed_ = false;
    }
    setPause(false);
  }
  void pause() override { setPause(true); }

  QCoro::Task<void> seek(qint64 positionMs) override {
    if (!handle_) co_return;
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(positionMs, 0)) / 1000.0, 'f', 3);
    QFuture<EngineStatus> seeking = engine_.post([handle = handle_, seconds] {
      const char* args[] = {"seek", seconds.constData(), "absolute", nullptr};
      return EngineStatus{api().command(handle, args), "seeking"};
    });
    const EngineStatus status = co_await seeking;
    check(status.status, status.what);
    completed_ = false;
    positionMs_ = std::max<qint64>(positionMs, 0);
    notify();
  }

  void setSpeed(double speed) override {
    if (!handle_) return;
    // Clamped to what the engine takes, so it has no reason to refuse.
    engine_.post([handle = handle_, value = std::clamp(speed, 0.25, 4.0)]() mutable {
      return EngineStatus{api().setProperty(handle, "speed", MPV_FORMAT_DOUBLE, &value), "the speed"};
    });
  }

  QCoro::Task<void> dispose() override {
    endNotices();
    QFuture<EngineStatus> done = detach(true);
    co_await done;
  }

  bool isInitialized() const override { return initialized_; }
  bool isPlaying() const override { return playing_; }
  double aspectRatio() const override { return size_.isEmpty() ? 16.0 / 9.0 : double(size_.width()) / size_.height(); }
  QImage currentFrame() const override { return frame_; }
  VideoPlayerValue value() const override {
    VideoPlayerValue v;
    v.initialized = initialized_;
    v.playing = playing_;
    v.positionMs = positionMs_;
    v.durationMs = durationMs_;
    v.size = size_;
    v.completed = completed_;
    return v;
  }
  QString failure() const override { return failure_; }

 private:
  // Stops the engine off the UI thread and fails a pending open. Nothing
  // of the engine reaches this controller afterwards.
  QFuture<EngineStatus> detach(bool tell) {
    openLimit_.cancel();
    handle_ = nullptr;
    const bool first = !std::exchange(detached_, true);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->pump = nullptr;
    }
    {
      std::lock_guard lock(shared_->wakeMutex);
      shared_->wake = nullptr;
    }
    if (opened_ && !opened_->isDone()) opened_->fail(std::make_exception_ptr(AppError("the video was closed")));
    playing_ = false;
    if (tell) notify();
    if (!first) return QtFuture::makeReadyFuture(EngineStatus{});
    // After every job before it, the start among them: the engine it made
    // is in `shared` by then.
    return engine_.post([shared = shared_] {
      mpv_handle* handle = nullptr;
      {
        std::lock_guard lock(shared->mutex);
        handle = std::exchange(shared->handle, nullptr);
      }
      shutDown(handle, shared);
      return EngineStatus{};
    });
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

  void setPause(bool paused) {
    if (!handle_) return;
    engine_.post([handle = handle_, flag = paused ? 1 : 0]() mutable {
      return EngineStatus{api().setProperty(handle, "pause", MPV_FORMAT_FLAG, &flag), "pause"};
    });
    playing_ = !paused;
    notify();
  }

  void notify() {
    lastNotice_.restart();
    notifyChanged();
  }

  void setPictureSize(qint64 w, qint64 h) {
    QSize next(0, 0);
    if (w > 0 && h > 0) {
      const int width = int(std::min<qint64>(w, MpvMediaPlayerBackend::kMaxFrameWidth));
      next = QSize(width, std::max(1, int(std::llround(double(h) * width / double(w)))));
    }
    if (next == size_) return;
    size_ = next;
    std::lock_guard lock(shared_->mutex);
    shared_->size = next;
  }

  static qint64 int64Property(mpv_handle* handle, const char* name) {
    int64_t value = 0;
    if (api().getProperty(handle, name, MPV_FORMAT_INT64, &value) < 0) return 0;
    return value;
  }

  QString openFailure(const mpv_event_end_file* end) const {
    QString why = end && end->error < 0 ? QString::fromUtf8(api().errorString(end->error))
                                        : QStringLiteral("the stream ended before it opened");
    // The screens tell a refusal from a missing file by the status.
    if (httpStatus_ && *httpStatus_ >= 400) why += QStringLiteral(" (HTTP %1)").arg(*httpStatus_);
    return QStringLiteral("the video could not be opened: ") + why;
  }

  bool opening() const { return opened_ && !opened_->isDone(); }

  static bool hasVideoTrack(mpv_handle* handle) {
    const qint64 count = int64Property(handle, "track-list/count");
    for (qint64 i = 0; i < count; ++i) {
      const QByteArray name = QByteArray("track-list/") + QByteArray::number(i) + "/type";
      char* type = api().getPropertyString(handle, name.constData());
      const bool video = type && qstrcmp(type, "video") == 0;
      if (type) api().free(type);
      if (video) return true;
    }
    return false;
  }

  // What a loaded stream holds, read on the engine queue: the engine
  // answers only between its own steps, and right after a load these take
  // it a while.
  void probeLoaded() {
    struct Loaded {
      bool video = false;
      qint64 width = 0;
      qint64 height = 0;
    };
    auto loaded = std::make_shared<Loaded>();
    engine_
        .post([handle = handle_, loaded] {
          loaded->video = hasVideoTrack(handle);
          loaded->width = int64Property(handle, "dwidth");
          loaded->height = int64Property(handle, "dheight");
          api().requestLogMessages(handle, "warn");
          return EngineStatus{};
        })
        .then(pump_, [this, loaded](EngineStatus) {
          if (!handle_) return;
          // A stream with pictures is open once the first one's size is
          // known; one without is open now, 0 x 0.
          loaded_ = true;
          hasVideo_ = loaded->video;
          if (loaded->width > 0 && loaded->height > 0) setPictureSize(loaded->width, loaded->height);
          settleOpen();
          notify();
        });
  }

  void settleOpen() {
    if (opening() && loaded_ && (!hasVideo_ || !size_.isEmpty())) opened_->complete();
  }

  void drainEvents() {
    bool changed = false;
    bool positionOnly = true;
    // The engine hands out its log lines after its other events; a failure
    // waits for them, since they name the HTTP status.
    std::optional<mpv_event_end_file> ended;
    while (handle_) {
      mpv_event* event = api().waitEvent(handle_, 0);
      if (!event || event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN) break;
      switch (event->event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
          const auto* log = static_cast<const mpv_event_log_message*>(event->data);
          if (log && log->text)
            if (const std::optional<int> status = httpStatusInMpvLog(QString::fromUtf8(log->text)))
              httpStatus_ = status;
          break;
        }
        case MPV_EVENT_FILE_LOADED: probeLoaded(); break;
        case MPV_EVENT_END_FILE: {
          const auto* end = static_cast<const mpv_event_end_file*>(event->data);
          if (opening() || (end && end->reason == MPV_END_FILE_REASON_ERROR)) ended = end ? *end : mpv_event_end_file{};
          playing_ = false;
          changed = true;
          positionOnly = false;
          break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
          const auto* change = static_cast<const mpv_event_property*>(event->data);
          if (!change || !change->data) break;
          const QLatin1String name(change->name);
          changed = true;
          if (name == QLatin1String("time-pos") && change->format == MPV_FORMAT_DOUBLE) {
            positionMs_ = qint64(*static_cast<const double*>(change->data) * 1000.0);
            break;
          }
          positionOnly = false;
          if (name == QLatin1String("duration") && change->format == MPV_FORMAT_DOUBLE) {
            durationMs_ = qint64(*static_cast<const double*>(change->data) * 1000.0);
          } else if (name == QLatin1String("eof-reached") && change->format == MPV_FORMAT_FLAG) {
            if (*static_cast<const int*>(change->data)) {
              completed_ = true;
              playing_ = false;
              if (durationMs_ > 0) positionMs_ = durationMs_;
            }
          } else if (name == QLatin1String("pause") && change->format == MPV_FORMAT_FLAG) {
            playing_ = !*static_cast<const int*>(change->data) && !completed_;
          } else if (change->format == MPV_FORMAT_INT64) {
            // The picture's size, as the engine shows it.
            (name == QLatin1String("dwidth") ? shownWidth_ : shownHeight_) = *static_cast<const int64_t*>(change->data);
            setPictureSize(shownWidth_, shownHeight_);
          }
          break;
        }
        default: break;
      }
    }
    if (ended) {
      const QString why = openFailure(&*ended);
      if (opening())
        opened_->fail(std::make_exception_ptr(AppError(why)));
      else if (ended->reason == MPV_END_FILE_REASON_ERROR)
        failure_ = why;
    } else {
      settleOpen();
    }
    if (!changed) return;
    // The position moves with every audio block; the view needs far fewer.
    if (positionOnly && lastNotice_.isValid() && lastNotice_.elapsed() < kPositionNoticeMs) return;
    notify();
  }

  void frameReady(QImage image) {
    if (!handle_) return;
    frame_ = std::move(image);
    notifyChanged();
  }

  QUrl url_;
  VideoPlayerOptions options_;
  QList<std::pair<QString, QString>> extra_;
  QObject* pump_;
  std::shared_ptr<RenderShared> shared_;
  mpv_handle* handle_ = nullptr;
  std::unique_ptr<Completion<void>> opened_;
  SingleShotTimer openLimit_;
  QElapsedTimer lastNotice_;
  bool initialized_ = false;
  bool playing_ = false;
  bool completed_ = false;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  std::optional<int> httpStatus_;
  QString failure_;
  QSize size_{0, 0};
  bool loaded_ = false;
  bool hasVideo_ = false;
  qint64 shownWidth_ = 0;
  qint64 shownHeight_ = 0;
  bool detached_ = false;
  // False once the controller is gone; held by its start while it waits.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Every call into the engine, in order; the engine's end is the last.
  EngineQueue engine_;
  QImage frame_;
};

}  // namespace

bool MpvMediaPlayerBackend::isAvailable() {
  return api().loaded();
}

QString MpvMediaPlayerBackend::loadError() {
  return api().error;
}

std::shared_ptr<VideoController> MpvMediaPlayerBackend::createVideoController(const QUrl& url) {
  return createVideoController(url, VideoPlayerOptions());
}

std::shared_ptr<VideoController> MpvMediaPlayerBackend::createVideoController(const QUrl& url,
                                                                              const VideoPlayerOptions& options) {
  return std::make_shared<MpvVideoController>(url, options, options_);
}

void MpvMediaPlayerBackend::setOption(const QString& name, const QString& value) {
  options_ << std::pair(name, value);
}

}  // namespace maralen
