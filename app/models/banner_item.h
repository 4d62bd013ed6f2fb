#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// Where a banner's picture comes from; `imageData` is read by it.
enum class BannerImageType { Asset, Memory, Network };

// One home banner: an entry of the server's slider list, and the banner
// entry of the offline home snapshot in its JSON form.
struct BannerItem {
  static constexpr const char* kDefaultColor = "#0d6efd";

  std::optional<qint64> id;
  QString title;
  QString subtitle;
  // An asset path for Asset, an address for Network.
  QString imageData;
  BannerImageType imageType = BannerImageType::Asset;
  // "#" and six hexadecimal digits.
  QString color = QString::fromLatin1(kDefaultColor);
  qint64 order = 0;
  bool isActive = true;

  // "id", "title", "subtitle", "imageData", "imageType" (by name), "color",
  // "order", "isActive", in this order.
  Json toJson() const;
  // The stored form. Lenient on every key; "isActive" is true only when
  // absent, true or the number 1, as earlier versions stored it.
  static BannerItem fromJson(const Json& object);

  // A copy with another colour, every other field unchanged.
  BannerItem copyWith(const QString& newColor) const;

  static QString typeName(BannerImageType type);

  bool operator==(const BannerItem&) const = default;
};

}  // namespace maralen
