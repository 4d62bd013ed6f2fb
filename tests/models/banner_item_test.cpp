/*
 * Exercises a banner record through its stored JSON form: read leniently, written out, and copied
 * with a new colour. One table sends texts of varying completeness through the reader and compares
 * five fields. The second test writes a filled item and one without an id, reads both back and
 * expects equal objects.
 */
#include "models/banner_item.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(BannerItemTest, StoredFormsReadAsEarlierVersionsWroteThem) {
  const struct {
    const char* json;
    std::optional<qint64> id;
    BannerImageType type;
    qint64 order;
    // A null flag counts like a missing key and gives true, while the text "true" gives false.
    bool isActive;
    const char* color;
  } cases[] = {
      {R"({})", std::nullopt, BannerImageType::Asset, 0, true, "#0d6efd"},
      {R"({"id": 7, "imageType": "network", "order": 3, "isActive": true})", 7, BannerImageType::Network, 3, true,
       "#0d6efd"},
      {R"({"id": "12", "imageType": "memory", "order": "-2", "color": "#112233"})", 12, BannerImageType::Memory, -2,
       true, "#112233"},
      // Type names are compared exactly; anything else is an asset.
      {R"({"id": "x", "imageType": "Network", "order": "first"})", std::nullopt, BannerImageType::Asset, 0, true,
       "#0d6efd"},
      {R"({"imageType": 2, "isActive": 1})", std::nullopt, BannerImageType::Asset, 0, true, "#0d6efd"},
      // Only true and the number 1 are active once the key is there.
      {R"({"isActive": false})", std::nullopt, BannerImageType::Asset, 0, false, "#0d6efd"},
      {R"({"isActive": 0})", std::nullopt, BannerImageType::Asset, 0, false, "#0d6efd"},
      {R"({"isActive": "true"})", std::nullopt, BannerImageType::Asset, 0, false, "#0d6efd"},
      {R"({"isActive": null})", std::nullopt, BannerImageType::Asset, 0, true, "#0d6efd"},
  };
  // Numbers may also arrive as text: "12" and "-2" become 12 and -2, whereas "x" leaves the id
  // unset and "first" leaves the order at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const BannerItem item = BannerItem::fromJson(parseJson(QByteArray(c.json)));
    EXPECT_EQ(item.id, c.id);
    EXPECT_EQ(item.imageType, c.type);
    EXPECT_EQ(item.order, c.order);
    EXPECT_EQ(item.isActive, c.isActive);
    EXPECT_EQ(item.color, QString::fromLatin1(c.color));
  }
}

TEST(BannerItemTest, JsonFormReadsBackEqualWithItsKeysInOrder) {
  BannerItem item;
  item.id = 42;
  item.title = QStringLiteral("Абай");
  item.subtitle = QStringLiteral("Адам бол!");
  item.imageData = QStringLiteral("https://example.invalid/a.png");
  item.imageType = BannerImageType::Network;
  item.order = 5;
  item.isActive = false;
  const Json json = item.toJson();
  // Compared as bytes, so the key order and the absence of spaces are part of the stored form.
  EXPECT_EQ(dumpJson(json),
            QByteArray(R"({"id":42,"title":"Абай","subtitle":"Адам бол!","imageData":"https://example.invalid/a.png",)"
                       R"("imageType":"network","color":"#0d6efd","order":5,"isActive":false})"));
  EXPECT_EQ(BannerItem::fromJson(json), item);

  BannerItem noId;
  EXPECT_TRUE(noId.toJson()["id"].is_null());
  EXPECT_EQ(BannerItem::fromJson(noId.toJson()), noId);

  const BannerItem recoloured = item.copyWith(QStringLiteral("#ff8800"));
  EXPECT_EQ(recoloured.color, QStringLiteral("#ff8800"));
  // Putting the old colour back must restore equality, so copyWith may not disturb another field
  // on the way.
  EXPECT_EQ(recoloured.copyWith(item.color), item);
}

}  // namespace
}  // namespace maralen::testing
