#pragma once

#include <QImage>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

// One video on the platform's media engine. Made on the UI thread and used
// there; the engine's own threads never call into a view.
class VideoController {
 public:
  virtual ~VideoController() = default;

  // Opens the address and waits until the first picture's size is known.
  // Raises AppError when the engine cannot open it.
  virtual QCoro::Task<void> initialize() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Stops and frees the engine's resources; the controller does nothing
  // afterwards.
  virtual QCoro::Task<void> dispose() = 0;

  virtual bool isInitialized() const = 0;
  virtual bool isPlaying() const = 0;
  // Width over height of the picture; 16:9 until it is known.
  virtual double aspectRatio() const = 0;
  // The latest picture, or a null image.
  virtual QImage currentFrame() const = 0;
  // Told on the UI thread when a new picture or state is ready.
  virtual void setChangeListener(std::function<void()> listener) = 0;
};

// Makes controllers. The application binds the engine at start; tests bind
// their own.
class MediaPlayerBackend {
 public:
  virtual ~MediaPlayerBackend() = default;
  virtual std::shared_ptr<VideoController> createVideoController(const QUrl& url) = 0;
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
