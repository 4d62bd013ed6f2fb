#pragma once

#include "utils/bounded_image.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// Loads the picture of one image candidate: an http(s) address, a built-in
// asset ("assets/..."), a local file ("file://...") or an inline "data:" URI.
//
// - Network pictures go through a plain platform client of their own: no
//   credentials, no identity or country headers and no cookies ever leave
//   with them, since image addresses may point anywhere.
// - Local files are read only when they are regular files inside the
//   application's own support or documents folder (links resolved), and
//   assets only from the module's assets folder.
// - Every decode runs on a worker within ImageLimits; pictures larger than
//   kMaxShownSide are scaled down there too, so the UI thread only ever
//   receives a finished picture of bounded size.
// - Decoded pictures are kept in a memory cache bounded by kMemoryCacheBytes;
//   loads of one candidate at the same time share one fetch.
//
// Failures raise ImageLoadError, FormatError or HttpException.
class ImageLoader {
 public:
  ImageLoader() = delete;

  static constexpr qint64 kTimeoutMs = 30'000;
  // Inline pictures are meant to be small; larger ones are refused.
  static constexpr qint64 kMaxDataUriBytes = 2 * 1024 * 1024;
  static constexpr int kMaxShownSide = 2048;
  static constexpr qint64 kMemoryCacheBytes = 96LL * 1024 * 1024;

  static QCoro::Task<QImage> load(QString candidate);

  // The picture already in the memory cache, or a null image.
  static QImage cached(const QString& candidate);

  // The local path of a "file://" candidate when it may be read, else none.
  static std::optional<QString> allowedLocalFile(const QString& candidate);
  // The file of an "assets/" candidate when it lies inside the assets
  // folder, else none.
  static std::optional<QString> assetFile(const QString& candidate);
  // The module's assets folder, beside the program's data.
  static QString assetsFolder();

  // The bytes of a "data:" URI (base64 or percent-encoded). Raises
  // FormatError for anything else, and for more than `maxBytes` bytes.
  static QByteArray decodeDataUri(const QString& uri, qint64 maxBytes = kMaxDataUriBytes);

  // What the loader did in this application context.
  struct Stats {
    int decodes = 0;
    int decodesOnUiThread = 0;
    int networkFetches = 0;
    qint64 cacheBytes = 0;
  };
  static Stats stats();

  static ImageLimits limits() { return {}; }
};

}  // namespace maralen
