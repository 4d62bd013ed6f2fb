#pragma once

#include <QString>

namespace maralen {

// Whether `path` names a file inside the built-in assets: "assets/" and one
// or more segments, each a safe file name (no empty, "." or ".." segment, no
// backslash, colon, control or direction character). Addresses from servers
// and ids become asset paths, so nothing they spell may climb out of the
// assets folder or name an absolute path.
bool isBuiltInAssetPath(const QString& path);

// The asset path of a picture named after a server id: `folder` (itself an
// asset path) + "/" + id + extension, or an empty text when the id is not one
// safe file name component.
QString builtInAssetFile(const QString& folder, const QString& id, const QString& extension);

}  // namespace maralen
