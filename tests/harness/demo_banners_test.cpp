// The demo's home banners as the slider client and the banner picture
// cache read them from the demo service: two banners in their order, and a
// picture for each that decodes.
#include "platform/app_paths.h"
#include "services/banner_image_cache_service.h"
#include "services/book_files_fixture.h"
#include "services/slider_service.h"
#include "support/fake_service_demo.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class DemoBannersTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
    answers = std::make_unique<DemoAnswers>(QStringList{data});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }

  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(DemoBannersTest, TwoBannersInTheirOrderEachWithAPicture) {
  SliderService sliders;
  const std::optional<QList<BannerItem>> banners = runTask(sliders.fetchActiveSliders());
  // Disposed before the assertions, since a failing ASSERT returns at once and would skip it. The
  // banners are held by value and outlive the client.
  sliders.dispose();
  ASSERT_TRUE(banners);
  ASSERT_EQ(banners->size(), 2);
  // Compared as optionals, so a banner without an id fails here instead of being dereferenced.
  EXPECT_EQ(banners->at(0).id, std::optional<qint64>(1));
  EXPECT_EQ(banners->at(1).id, std::optional<qint64>(2));
  for (const BannerItem& banner : *banners) {
    SCOPED_TRACE(banner.imageData.toStdString());
    EXPECT_FALSE(banner.title.isEmpty());
    EXPECT_FALSE(banner.subtitle.isEmpty());
    EXPECT_TRUE(banner.isActive);
    EXPECT_TRUE(banner.imageData.startsWith(primaryBase() + "/uploads/banners/"));
  }

  // The task has to be finished before the loop below, which looks up each local file by the
  // banner's source address.
  auto caching = BannerImageCacheService::instance().cacheMissingBannerImages(*banners, int(banners->size()));
  EXPECT_EQ(finishThroughPauses(caching), 2);
  for (const BannerItem& banner : *banners) {
    const std::optional<QString> path =
        runTask(BannerImageCacheService::instance().localBannerPathBySource(banner.imageData));
    ASSERT_TRUE(path);
    // QImage reports no error when a file cannot be decoded; it becomes a null image of width 0.
    // The null check names the file, and the width check also catches a picture that decodes but
    // is too small.
    const QImage picture(*path);
    EXPECT_FALSE(picture.isNull()) << path->toStdString();
    EXPECT_GE(picture.width(), 600);
  }
}

}  // namespace
}  // namespace maralen::testing
