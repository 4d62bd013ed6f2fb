/*
 * Generates small media files by running ffmpeg on its synthetic lavfi sources and returns their
 * bytes. The public methods differ in their arguments and share make().
 */
#include "support/test_media.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace maralen::testing {
namespace {

QByteArray make(const QString& folder, const QString& suffix, const QStringList& arguments) {
  // A random name keeps calls in one folder apart, and the suffix tells ffmpeg which container to
  // write. The file stays in `folder` afterwards.
  const QString path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
               QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                   QStringList{path});
  // The wait also fails when ffmpeg could not start, so a missing program gives empty bytes as
  // well.
  if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
    return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 1500 becomes "1.500", the decimal seconds that ffmpeg's duration option takes.
QString seconds(int milliseconds) {
  return QString::number(milliseconds / 1000.0, 'f', 3);
}

}  // namespace

QByteArray TestMedia::sineMp3(const QString& folder, int milliseconds) {
  return make(folder, QStringLiteral(".mp3"),
              {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds(milliseconds), "-c:a", "libmp3lame",
               "-b:a", "64k"});
}

// Input 0 is the picture and input 1 the tone. The yuv420p format halves the colour planes, so
// width and height should be even.
QByteArray TestMedia::testPatternMp4(const QString& folder, int width, int height, int milliseconds) {
  return make(
      folder, QStringLiteral(".mp4"),
      {"-f", "lavfi", "-i",
       QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds(milliseconds)), "-f",
       "lavfi", "-i", "sine=frequency=330:duration=" + seconds(milliseconds), "-c:v", "libx264", "-preset", "ultrafast",
       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
}

QByteArray TestMedia::audioOnlyMp4(const QString& folder, int milliseconds) {
  return make(folder, QStringLiteral(".mp4"),
              {"-f", "lavfi", "-i", "sine=frequency=550:duration=" + seconds(milliseconds), "-c:a", "aac", "-movflags",
               "+faststart"});
}

}  // namespace maralen::testing
