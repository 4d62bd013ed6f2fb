/*
 * Delivers change notices for video controllers and picks the media backend of the current
 * application context. Listeners are Qt connections to one signal object, each tied to a context
 * object whose destruction ends it. Once endNotices() has run, no listener is told or taken on.
 * The default backend is made on first request and kept until setBackend() changes it.
 */
#include "platform/video_playback.h"

#include "platform/mpv_media_player.h"
#include "utils/app_context.h"

namespace maralen {
namespace {

class DefaultBackend final : public MediaPlayerBackend {
 public:
  std::shared_ptr<VideoController> createVideoController(const QUrl& url) override {
    return createVideoController(url, VideoPlayerOptions());
  }
  std::shared_ptr<VideoController> createVideoController(const QUrl& url, const VideoPlayerOptions& options) override {
    // Whether the engine's library is there is found out on the engine's
    // queue when the video starts: mapping it here would hold the UI
    // thread. Without it the start fails, naming why.
    return mpv_.createVideoController(url, options);
  }

 private:
  MpvMediaPlayerBackend mpv_;
};

struct State {
  std::shared_ptr<MediaPlayerBackend> chosen;
};

}  // namespace

VideoController::VideoController() : changes_(std::make_unique<VideoChangeChannel>()) {}

VideoController::~VideoController() = default;

VideoController::Subscription VideoController::subscribe(std::function<void()> listener) {
  Subscription subscription;
  // After endNotices() the caller gets an unopened subscription with no connection behind it.
  if (ended_) return subscription;
  subscription = Subscription::open();
  connectListener(subscription.context(), std::move(listener));
  return subscription;
}

void VideoController::follow(QObject* owner, std::function<void()> listener) {
  if (owner && !ended_) connectListener(owner, std::move(listener));
}

void VideoController::connectListener(QObject* context, std::function<void()> listener) {
  // An empty std::function would throw when the signal called it, so it is not connected.
  if (!listener) return;
  QObject::connect(changes_.get(), &VideoChangeChannel::changed, context, std::move(listener));
}

int VideoController::subscriberCount() const {
  return changes_->listenerCount();
}

void VideoController::notifyChanged() {
  if (!ended_) emit changes_->changed();
}

void VideoController::endNotices() {
  // The flag stops later subscribe() and follow() calls from adding listeners; the wildcard
  // disconnect drops the present ones.
  ended_ = true;
  QObject::disconnect(changes_.get(), nullptr, nullptr, nullptr);
}

QCoro::Task<void> VideoController::seek(qint64) {
  co_return;
}

void VideoController::setSpeed(double) {}

VideoPlayerValue VideoController::value() const {
  // Position, duration, size and completion keep their defaults unless a controller overrides
  // this.
  VideoPlayerValue v;
  v.initialized = isInitialized();
  v.playing = isPlaying();
  return v;
}

std::shared_ptr<VideoController> MediaPlayerBackend::createVideoController(const QUrl& url, const VideoPlayerOptions&) {
  // The options are dropped here: a backend that needs headers or the open limit has to override
  // this overload.
  return createVideoController(url);
}

MediaPlayerBackend& VideoPlayback::backend() {
  State& s = AppContext::current().get<State>();
  // setBackend(nullptr) empties the slot, so the next call makes a fresh default.
  if (!s.chosen) s.chosen = std::make_shared<DefaultBackend>();
  return *s.chosen;
}

void VideoPlayback::setBackend(std::shared_ptr<MediaPlayerBackend> backend) {
  AppContext::current().get<State>().chosen = std::move(backend);
}

bool VideoPlayback::isPlayableAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

}  // namespace maralen
