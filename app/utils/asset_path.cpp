/*
 * Accepts a path only when every segment after the fixed prefix passes the file name check;
 * builtInAssetFile composes a path from an id and puts the result through that same test.
 */
#include "utils/asset_path.h"

#include "utils/safe_file_name.h"

namespace maralen {

bool isBuiltInAssetPath(const QString& path) {
  static const QString prefix = QStringLiteral("assets/");
  if (!path.startsWith(prefix) || path.size() == prefix.size()) return false;
  qsizetype start = prefix.size();
  // With <=, "assets/a/" gets a last round with an empty segment, which is refused.
  while (start <= path.size()) {
    qsizetype end = path.indexOf(u'/', start);
    if (end < 0) end = path.size();
    // The safe-name rules already refuse "", ".", "..", "\" and ":".
    const QString segment = path.mid(start, end - start);
    if (!isSafeFileNameComponent(segment, 255)) return false;
    start = end + 1;
  }
  return true;
}

QString builtInAssetFile(const QString& folder, const QString& id, const QString& extension) {
  if (!isSafeFileNameComponent(id)) return {};
  const QString path = folder + u'/' + id + extension;
  return isBuiltInAssetPath(path) ? path : QString();
}

}  // namespace maralen
