/*
 * Checks which strings count as a path to a built-in asset, and that a file name built from an id
 * gives an empty string when the id or the folder is unsuitable.
 */
#include "utils/asset_path.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(AssetPathTest, OnlyPathsInsideTheAssetsFolder) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"assets/offline/images/articles/a1.png", true},
      {"assets/x y.png", true},
      {"assets/", false},
      {"assets", false},
      {"/assets/x.png", false},
      {"assets/../x.png", false},
      {"assets/a/../../x.png", false},
      {"assets/./x.png", false},
      {"assets//x.png", false},
      {"assets/a\\..\\x.png", false},
      {"assets/C:/x.png", false},
      {"assets/x.png/", false},
      {"assets/.hidden", false},
      {"assets/a\x01.png", false},
      {"file:///etc/passwd", false},
  };
  // A path has to name a file below the folder in plain form: "assets/a/../../x.png" starts
  // correctly but climbs out again, and "assets/./x.png" is refused although it would stay inside.
  for (const auto& c : cases) EXPECT_EQ(isBuiltInAssetPath(QString::fromUtf8(c.path)), c.inside) << c.path;
}

TEST(AssetPathTest, FilesNamedAfterIdsRefuseUnsafeIds) {
  const QString folder = QStringLiteral("assets/offline/images/articles");
  EXPECT_EQ(builtInAssetFile(folder, QStringLiteral("a1"), QStringLiteral(".png")), folder + "/a1.png");
  // An id must be a single plain file name: separators, "..", a colon and the Windows device name
  // CON are all refused.
  for (const char* id : {"", "..", "../x", "a/b", "a\\b", "/abs", "CON", "x:y", "a?b"})
    EXPECT_EQ(builtInAssetFile(folder, QString::fromUtf8(id), QStringLiteral(".png")), QString()) << id;
  // The id is fine here, so the refusal comes from the folder alone.
  EXPECT_EQ(builtInAssetFile(QStringLiteral("/etc"), QStringLiteral("a1"), QStringLiteral(".png")), QString());
}

}  // namespace
}  // namespace maralen::testing
