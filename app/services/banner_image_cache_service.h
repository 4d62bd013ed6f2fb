#pragma once

#include "models/banner_item.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The pictures of network banners, one file per address under
// "<support>/banner_images/<SHA-1 hex of the address>.img", holding the
// downloaded bytes unchanged. A stored file is replaced only when the
// corruption test rejects it (24 bytes or fewer, or an HTML page); a
// download is kept only when it is a picture by its type or its bytes.
// Downloads go one at a time, 60 ms apart, each within 12 s; the file is
// checked, written (through a temporary file) and renamed on a worker.
// Nothing here raises: failures are false, or a smaller count.
class BannerImageCacheService {
 public:
  static constexpr const char* kFolderName = "banner_images";
  static constexpr qint64 kDownloadTimeoutMs = 12'000;
  static constexpr qint64 kPauseMs = 60;
  static const QString kTimeoutMessage;  // "Banner image download timeout"

  static BannerImageCacheService& instance();
  ~BannerImageCacheService();
  BannerImageCacheService(const BannerImageCacheService&) = delete;
  BannerImageCacheService& operator=(const BannerImageCacheService&) = delete;

  // Of the network banners with a network source, one per distinct source
  // in order and at most `limit`, each cached in turn with a pause after
  // every one; the number newly stored.
  QCoro::Task<int> cacheMissingBannerImages(QList<BannerItem> banners, int limit);
  // True when this call downloaded and stored the banner's picture; false
  // when it has no network source, is already stored and sound, is being
  // downloaded by another call, and on every failure.
  QCoro::Task<bool> cacheBannerImage(BannerItem banner);
  // Where the picture of `source` (trimmed) is or would be stored; none for
  // a blank source or without a support folder.
  QCoro::Task<std::optional<QString>> localBannerPathBySource(QString source);

  // The banner's address to download: only for network banners, its
  // `imageData` cleaned onto the primary server, when that is an http(s)
  // address.
  static std::optional<QString> resolveNetworkSource(const BannerItem& banner);
  // SHA-1 of the source's UTF-8 bytes, 40 lower-case hex digits.
  static QString cacheKey(const QString& source);

  // Why the last download of this process stored nothing, for diagnostics;
  // empty after a stored one.
  QString lastFailure() const;

  // What the calls share; internal.
  struct State;

 private:
  BannerImageCacheService();
  std::shared_ptr<State> state_;
};

}  // namespace maralen
