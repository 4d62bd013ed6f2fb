/*
 * Turns home banners into JSON and back. Writing gives each field its key and puts the image type
 * down by name. Reading starts from a default banner and overwrites what the object supplies, so a
 * key that is absent or does not read leaves a default behind instead of failing the banner.
 */
#include "models/banner_item.h"

#include "models/record_values.h"

namespace maralen {
namespace {

using record_values::integerOf;
using record_values::member;
using record_values::parseDecimal;
using record_values::textForm;

QString textOr(const Json& object, std::string_view key, const QString& fallback) {
  const Json* value = member(object, key);
  return value ? textForm(*value).value_or(fallback) : fallback;
}

// An integer as it is, else the integer its text spells.
std::optional<qint64> integerOrText(const Json* value) {
  if (!value) return std::nullopt;
  if (std::optional<qint64> number = integerOf(*value)) return number;
  const std::optional<QString> text = textForm(*value);
  // Text that spells no number gives none, so the id stays empty and the order falls to 0.
  return text ? parseDecimal(*text) : std::nullopt;
}

}  // namespace

QString BannerItem::typeName(BannerImageType type) {
  switch (type) {
    case BannerImageType::Asset: return QStringLiteral("asset");
    case BannerImageType::Memory: return QStringLiteral("memory");
    case BannerImageType::Network: return QStringLiteral("network");
  }
  // Reached only by a value outside the enum. The switch has no default label, so a compiler can
  // warn when a new enumerator lacks a case.
  return QStringLiteral("asset");
}

Json BannerItem::toJson() const {
  Json json = Json::object();
  json["id"] = id ? Json(*id) : Json();
  // The qualified name is needed: inside the member, plain toJson finds the member function, which
  // takes no argument.
  json["title"] = maralen::toJson(title);
  json["subtitle"] = maralen::toJson(subtitle);
  json["imageData"] = maralen::toJson(imageData);
  json["imageType"] = maralen::toJson(typeName(imageType));
  json["color"] = maralen::toJson(color);
  json["order"] = order;
  json["isActive"] = isActive;
  return json;
}

BannerItem BannerItem::fromJson(const Json& object) {
  BannerItem item;
  if (!object.is_object()) return item;
  // Names compare exactly, so "Network" or an unknown name leaves the type at Asset.
  if (const Json* type = member(object, "imageType"); type && type->is_string()) {
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "memory")
      item.imageType = BannerImageType::Memory;
    else if (name == "network")
      item.imageType = BannerImageType::Network;
  }
  item.id = integerOrText(member(object, "id"));
  item.title = textOr(object, "title", QString());
  item.subtitle = textOr(object, "subtitle", QString());
  item.imageData = textOr(object, "imageData", QString());
  item.color = textOr(object, "color", QString::fromLatin1(kDefaultColor));
  item.order = integerOrText(member(object, "order")).value_or(0);
  const Json* active = member(object, "isActive");
  // Absent, true, 1 and 1.0 are active; false and 0 are not. An empty integerOf result compares
  // unequal to 1.
  item.isActive = !active || (active->is_boolean() && active->get<bool>()) || (integerOf(*active) == 1) ||
                  (active->is_number_float() && active->get<double>() == 1.0);
  return item;
}

BannerItem BannerItem::copyWith(const QString& newColor) const {
  BannerItem copy = *this;
  copy.color = newColor;
  return copy;
}

}  // namespace maralen
