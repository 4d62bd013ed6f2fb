#pragma once

#include <QByteArray>
#include <QString>

namespace maralen::testing {

// Media made by ffmpeg for a test, in `folder`; the bytes, or empty when
// ffmpeg is missing or failed (the caller asserts, naming ffmpeg).
struct TestMedia {
  // A 440 Hz sine as MP3.
  static QByteArray sineMp3(const QString& folder, int milliseconds);
  // ffmpeg's test pattern, `width` x `height` at 25 frames a second, with a
  // sine track, as MP4 (H.264, AAC).
  static QByteArray testPatternMp4(const QString& folder, int width, int height, int milliseconds);
  // A sine track alone (AAC) in an MP4 file.
  static QByteArray audioOnlyMp4(const QString& folder, int milliseconds);

  // What to install when a file could not be made.
  static constexpr const char* kMissing = "ffmpeg could not make the test media (install ffmpeg)";
};

}  // namespace maralen::testing
