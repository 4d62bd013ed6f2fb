#pragma once

#include "platform/video_playback.h"

#include <QString>

namespace maralen {

// Controllers on libmpv, loaded at run time (LIBMPV_LIBRARY_PATH, else the
// usual library names). Pictures are drawn by mpv's software renderer into
// an image the view paints. Scripts, configuration files and the video
// site helper are off; TLS certificates are checked.
class MpvMediaPlayerBackend final : public MediaPlayerBackend {
 public:
  // Loads the library once per process; false when it cannot be found.
  static bool isAvailable();
  // Why the library could not be loaded (empty when it could).
  static QString loadError();

  std::shared_ptr<VideoController> createVideoController(const QUrl& url) override;

  // Extra engine options, for tests (for example "ao" = "null").
  void setOption(const QString& name, const QString& value);

 private:
  QList<std::pair<QString, QString>> options_;
};

}  // namespace maralen
