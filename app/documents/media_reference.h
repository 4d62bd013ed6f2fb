#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The addresses a document's media reference may stand for. References come
// from documents as written by editors and older servers: quoted, with
// backslashes, "wwwroot/" prefixes, placeholders, paths under one of several
// upload routes. Relative results land on the primary server.
class MediaReference {
 public:
  MediaReference() = delete;

  // Empty, or nothing but quotes and spaces: no reference at all.
  static bool isBlank(const QString& raw);
  // The cleaned reference, or none for an empty or placeholder one.
  static std::optional<QString> normalizeMediaPath(const QString& raw);
  // One absolute address (or an asset, "data:", "blob:" or "file://"
  // source as it is), or the empty string.
  static QString resolveMediaUrl(const QString& raw);
  // The ordered, duplicate-free addresses to try for an image.
  static QStringList resolveMediaCandidates(const QString& raw);
  // The first UUID anywhere in `path`, exactly as found.
  static std::optional<QString> extractPotentialMediaId(const QString& path);
};

}  // namespace maralen
