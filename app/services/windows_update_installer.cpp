/*
 * Turns the note left by the last installation into a one-time answer. The note is removed before
 * it is parsed, so that one that cannot be parsed is dropped as well.
 */
#include "services/windows_update_installer.h"

#include "platform/app_paths.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>

namespace maralen {

QString WindowsUpdateInstaller::resultPath() {
  return QDir(QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(kResultFolder)))
      .filePath(QString::fromLatin1(kResultFile));
}

bool WindowsUpdateInstaller::consumePreviousFailure() {
  QFile file(resultPath());
  if (!file.exists()) return false;
  QByteArray bytes;
  // The installer's note is a few dozen bytes; anything far larger is not it.
  if (file.size() <= 64 * 1024 && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  file.remove();
  try {
    const Json object = parseJson(bytes);
    if (!object.is_object()) return false;
    // A missing key, or a value that is no JSON boolean, such as 0 or "false" in quotes, counts as
    // no failure.
    const auto success = object.find("success");
    return success != object.end() && success->is_boolean() && !success->get<bool>();
  } catch (...) {
    return false;
  }
}

}  // namespace maralen
