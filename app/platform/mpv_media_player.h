#pragma once

#include "platform/video_playback.h"

#include <QString>

namespace maralen {

// Controllers on libmpv, loaded at run time (LIBMPV_LIBRARY_PATH, else the
// usual library names). Each controller has its own engine handle; its
// pictures come out of mpv's software renderer on a worker thread into an
// image the view paints. Scripts, configuration files and the video site
// helper are off; TLS certificates are checked; only http(s) is opened.
class MpvMediaPlayerBackend final : public MediaPlayerBackend {
 public:
  // Loads the library once per process; false when it cannot be found.
  static bool isAvailable();
  // Why the library could not be loaded (empty when it could).
  static QString loadError();

  std::shared_ptr<VideoController> createVideoController(const QUrl& url) override;
  std::shared_ptr<VideoController> createVideoController(const QUrl& url, const VideoPlayerOptions& options) override;

  // Extra engine options, for tests (for example "ao" = "null").
  void setOption(const QString& name, const QString& value);

  // Pictures wider than this are scaled down to it.
  static constexpr int kMaxFrameWidth = 1920;

 private:
  QList<std::pair<QString, QString>> options_;
};

}  // namespace maralen
