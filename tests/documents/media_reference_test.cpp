// The addresses a document's media reference stands for, on a primary
// server of our own naming.
#include "documents/media_reference.h"

#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen {
namespace {

// Each expected address on our own server is this base plus a path that starts with a slash, so
// the base has no trailing slash.
const QString B = QStringLiteral("https://api.maralen.test");

class MediaReferenceTest : public ::testing::Test {
 protected:
  // The functions under test take only the reference, so the server's address has to reach them
  // through the installed settings. The other settings stay as built in.
  void SetUp() override {
    ServerSettings settings = ServerSettings::builtIn();
    settings.primaryBaseUrl = B;
    testing_hooks::installServerSettings(settings);
  }
};

TEST_F(MediaReferenceTest, EachShapeOfReferenceGivesItsCandidatesInOrder) {
  const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
  const QString uuid2 = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  // The lists are compared with their order: the plain path first, then three upload routes.
  // api/uploads and api/Uploads are two separate addresses, since URL paths are case-sensitive.
  const QStringList uploads = {B + "/uploads/books/cover.jpg", B + "/api/uploads/books/cover.jpg",
                               B + "/api/Uploads/books/cover.jpg", B + "/api/Uploads/image/books/cover.jpg"};
  struct Case {
    QString reference;
    QStringList candidates;
  };
  // The first six rows spell one path in different ways: quotes, a wwwroot prefix in either case,
  // backslashes and a leading ./ all come off. With two ids in the path, the stream address takes
  // the first. A foreign https address stays first and its path is then tried on our server,
  // through all four routes when it lies under uploads/.
  const Case cases[] = {
      {"uploads/books/cover.jpg", uploads},
      {"\"uploads/books/cover.jpg\"", uploads},
      {"wwwroot/uploads/books/cover.jpg", uploads},
      {"WWWROOT/uploads/books/cover.jpg", uploads},
      {"uploads\\books\\cover.jpg", uploads},
      {"./uploads/books/cover.jpg", uploads},
      {"images/cover.jpg", {B + "/images/cover.jpg", B + "/uploads/images/cover.jpg"}},
      {"api/files/a.png", {B + "/api/files/a.png"}},
      {"media/" + uuid + ".jpg",
       {B + "/media/" + uuid + ".jpg", B + "/uploads/media/" + uuid + ".jpg",
        B + "/api/MediaFile/" + uuid + "/stream"}},
      {"x/" + uuid + "/" + uuid2 + ".png",
       {B + "/x/" + uuid + "/" + uuid2 + ".png", B + "/uploads/x/" + uuid + "/" + uuid2 + ".png",
        B + "/api/MediaFile/" + uuid + "/stream"}},
      {"data:image/png;base64,AAAA", {"data:image/png;base64,AAAA"}},
      {"blob:https://x.test/1", {"blob:https://x.test/1"}},
      {"file:///home/u/pictures/a.png", {"file:///home/u/pictures/a.png"}},
      {"//cdn.example.test/uploads/a.png", {"https://cdn.example.test/uploads/a.png"}},
      {B + "/uploads/a.png",
       {B + "/uploads/a.png", B + "/api/uploads/a.png", B + "/api/Uploads/a.png", B + "/api/Uploads/image/a.png"}},
      {"https://cdn.example.test/pics/a.png", {"https://cdn.example.test/pics/a.png", B + "/pics/a.png"}},
      {"https://cdn.example.test/uploads/a.png",
       {"https://cdn.example.test/uploads/a.png", B + "/uploads/a.png", B + "/api/uploads/a.png",
        B + "/api/Uploads/a.png", B + "/api/Uploads/image/a.png"}},
      {"assets/images/a.png", {"assets/images/a.png", B + "/uploads/assets/images/a.png"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaReference::resolveMediaCandidates(c.reference), c.candidates) << c.reference.toStdString();
}

TEST_F(MediaReferenceTest, PlaceholdersAndLoneQuotesGiveNothing) {
  // The last rows hold a placeholder inside quotes, so quotes and spaces have to come off before
  // the word is compared.
  for (const char* raw : {"", "  ", "null", "NULL", "undefined", "None", "n/a", "N/A", "-", "'", "\"", "''", "\"\"",
                          " ' ", "\"null\"", "'-'"}) {
    EXPECT_EQ(MediaReference::resolveMediaCandidates(raw), QStringList()) << raw;
    EXPECT_EQ(MediaReference::resolveMediaUrl(raw), QString()) << raw;
    EXPECT_FALSE(MediaReference::normalizeMediaPath(raw)) << raw;
  }
}

TEST_F(MediaReferenceTest, SingleAddressesAndIds) {
  EXPECT_EQ(MediaReference::resolveMediaUrl("videos/a.mp4"), B + "/videos/a.mp4");
  EXPECT_EQ(MediaReference::resolveMediaUrl("https://v.example.test/a.mp4"), "https://v.example.test/a.mp4");
  // A single address under assets/ loses its leading slash and gets no server in front, unlike
  // videos/a.mp4 above.
  EXPECT_EQ(MediaReference::resolveMediaUrl("/assets/x.png"), "assets/x.png");
  // The outer spaces, the quotes and the ~ come off, while the slash after the ~ stays.
  EXPECT_EQ(MediaReference::normalizeMediaPath(" '~/uploads/a.png' "), std::optional<QString>("/uploads/a.png"));
  EXPECT_EQ(MediaReference::extractPotentialMediaId(" a/0F8FAD5B-D9CB-469F-A165-70867728950E.png "),
            std::optional<QString>("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // The last group has 10 digits where an id needs 12, so a cut-off id is not taken.
  EXPECT_FALSE(MediaReference::extractPotentialMediaId("0f8fad5b-d9cb-469f-a165-7086772895"));
  EXPECT_FALSE(MediaReference::extractPotentialMediaId("   "));
}

}  // namespace
}  // namespace maralen
