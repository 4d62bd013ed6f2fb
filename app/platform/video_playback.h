#pragma once

#include "platform/http_client.h"
#include "platform/listener_subscription.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

// What a video player shows of itself.
struct VideoPlayerValue {
  bool initialized = false;
  bool playing = false;
  qint64 positionMs = 0;
  qint64 durationMs = 0;
  // The picture's size; 0 x 0 for a stream without pictures.
  QSize size;
  // Played to its end; the last picture stays.
  bool completed = false;
  bool operator==(const VideoPlayerValue&) const = default;
};

struct VideoPlayerOptions {
  // Sent with every request of the stream; a value with a line break is
  // refused at initialize().
  HttpHeaders headers;
  // The desktop has no background mode nor audio session to share: both
  // are kept for the platforms that have them.
  bool allowBackgroundPlayback = true;
  bool mixWithOthers = false;
  // Overall limit for initialize() on the clock; 0: none. When it runs out
  // the load is cancelled and initialize() raises TimeoutError.
  qint64 openTimeoutMs = 0;
  // Certificates to trust; the system bundle when empty.
  QString caFile;
  // The audio output driver; empty: the platform's own ("null" in tests).
  QString audioOutput;
};

// Carries one video's change notices to the views that follow it.
class VideoChangeChannel final : public QObject {
  Q_OBJECT

 public:
  int listenerCount() const { return receivers(SIGNAL(changed())); }

 signals:
  void changed();
};

// One video on the platform's media engine, which any number of views can
// follow: a card, a watch screen and a lesson player can show the same
// playback at once. Made on the UI thread and used there; the engine's own
// threads never call into a view.
//
// Everyone who follows it hears every new picture and change of state, in
// the order they came, until their subscription ends (a QObject owner's
// destruction, or the Subscription's), or until the controller's dispose()
// has begun.
class VideoController {
 public:
  // Holds a subscription open; ends it when destroyed. Movable.
  using Subscription = ListenerSubscription;

  VideoController();
  virtual ~VideoController();
  VideoController(const VideoController&) = delete;
  VideoController& operator=(const VideoController&) = delete;

  // Opens the address and waits until the first picture's size is known.
  // Raises AppError when the engine cannot open it.
  virtual QCoro::Task<void> initialize() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Stops and frees the engine's resources; the controller does nothing
  // afterwards and tells nobody any more.
  virtual QCoro::Task<void> dispose() = 0;

  virtual bool isInitialized() const = 0;
  virtual bool isPlaying() const = 0;
  // Width over height of the picture; 16:9 until it is known.
  virtual double aspectRatio() const = 0;
  // The latest picture, or a null image.
  virtual QImage currentFrame() const = 0;

  // Hears every change until the subscription ends.
  [[nodiscard]] Subscription subscribe(std::function<void()> listener);
  // Hears every change until `owner` is destroyed.
  void follow(QObject* owner, std::function<void()> listener);
  // Subscriptions and owners now listening.
  int subscriberCount() const;

  // Moves within the stream; 0 is its start.
  virtual QCoro::Task<void> seek(qint64 positionMs);
  // 1 is normal speed.
  virtual void setSpeed(double speed);
  virtual VideoPlayerValue value() const;
  // Why the stream stopped playing, once it has failed after opening.
  virtual QString failure() const { return {}; }

 protected:
  // Tells everyone who follows that a new picture or state is ready, on the
  // UI thread. A listener may end its own or another's subscription, or
  // subscribe, while it is told.
  void notifyChanged();
  // Nobody is told anything any more, and nobody new is taken on: the
  // start of dispose(). The listeners are let go at once.
  void endNotices();

 private:
  void connectListener(QObject* context, std::function<void()> listener);

  std::unique_ptr<VideoChangeChannel> changes_;
  bool ended_ = false;
};

// The players' name for it.
using VideoPlayer = VideoController;

// Makes controllers. The application binds the engine at start; tests bind
// their own.
class MediaPlayerBackend {
 public:
  virtual ~MediaPlayerBackend() = default;
  virtual std::shared_ptr<VideoController> createVideoController(const QUrl& url) = 0;
  // With request headers and limits; by default, the address alone.
  virtual std::shared_ptr<VideoController> createVideoController(const QUrl& url, const VideoPlayerOptions& options);
};

// The application context's media backend: libmpv when it can be loaded,
// else a backend whose controllers fail to initialise with a clear message.
class VideoPlayback {
 public:
  VideoPlayback() = delete;
  static MediaPlayerBackend& backend();
  // Replaces the backend for this context (null goes back to the default).
  static void setBackend(std::shared_ptr<MediaPlayerBackend> backend);
  // Only http(s) addresses with a host are played: the engine would also
  // open local files and exotic protocols.
  static bool isPlayableAddress(const QUrl& url);
};

}  // namespace maralen
