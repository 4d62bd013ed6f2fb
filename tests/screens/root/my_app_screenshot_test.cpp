// The root view drawn offscreen at the window's size: the splash while the
// settings load and the home once they have, in both scripts. The pictures
// go where MARALEN_SCREENSHOT_DIR points (else into the test's temporary
// folder) to be looked at; the test checks what can be measured: the title
// and the switch have ink, centred, and the tote texts read right to left.
#include "screens/root/home_page.h"
#include "screens/root/my_app.h"

#include "platform/app_paths.h"
#include "theme/app_theme.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home_discovery_view.h"
#include "widgets/script_startup_gate.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPushButton>

namespace maralen::testing {
namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

// Columns of the picture's middle band that differ from its left edge.
std::pair<int, int> inkColumns(const QImage& image, const QRect& band) {
  int left = -1, right = -1;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    const QRgb ground = image.pixel(band.left(), y);
    for (int x = band.left(); x <= band.right(); ++x) {
      if (qAbs(qGray(image.pixel(x, y)) - qGray(ground)) < 40) continue;
      if (left < 0 || x < left) left = x;
      right = std::max(right, x);
    }
  }
  return {left, right};
}

class MyAppScreenshot : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
  }
};

TEST_F(MyAppScreenshot, SplashAndHomeInBothScripts) {
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    // Nothing stored: the splash waits for the country, whose default
    // decides the script (China's is tote).
    SettingsController& settings = makeSettings();
    QWidget window;
    window.resize(1280, 720);
    auto* root = new MyApp(&settings, &window);
    root->resize(window.size());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !lookups.empty(); }));
    ASSERT_TRUE(root->gate()->isShowingSplash());
    const QImage splash = window.grab().toImage();
    splash.save(QDir(screenshotFolder()).filePath(tote ? "splash-tote.png" : "splash-cyrillic.png"));
    const auto [splashLeft, splashRight] = inkColumns(splash, QRect(0, 300, 1280, 120));
    ASSERT_GE(splashLeft, 0) << "the splash shows nothing";
    EXPECT_NEAR((splashLeft + splashRight) / 2.0, 640, 8) << "the title and spinner are not centred";

    answerCountry(tote ? QStringLiteral("CN") : QStringLiteral("KZ"));
    ASSERT_TRUE(waitUntil([&] { return !root->gate()->isShowingSplash(); }));
    ASSERT_EQ(settings.useToteScript(), tote);
    const QImage home = window.grab().toImage();
    home.save(QDir(screenshotFolder()).filePath(tote ? "home-tote.png" : "home-cyrillic.png"));
    DiscoveryScriptToggle* toggle = root->home()->discoveryView()->scriptToggle();
    ASSERT_NE(toggle, nullptr);
    const QRect button = QRect(toggle->mapTo(&window, QPoint()), toggle->size());
    const auto [buttonLeft, buttonRight] = inkColumns(home, button.adjusted(8, 8, -8, -8));
    ASSERT_GE(buttonLeft, 0) << "the switch has no face";
    auto* tagline = root->home()->findChild<ToteText*>(QStringLiteral("DiscoverySearchText"));
    ASSERT_NE(tagline, nullptr);
    EXPECT_EQ(tagline->hasToteScript(), tote);
    EXPECT_EQ(tagline->shownDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
    EXPECT_EQ(root->gate()->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);

    // The next round starts from nothing stored.
    country = Completion<std::optional<QString>>(Resume::FromEventLoop);
    lookups.clear();
  }
}

}  // namespace
}  // namespace maralen::testing
