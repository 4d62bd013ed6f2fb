// The offline preparation as a user sees it, drawn offscreen in both scripts
// and both themes: the bookshelf download question over the window, and the
// preparation's notices (started, done, failed). The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder); the
// test checks that each text reads against its ground in its script's
// direction.
#include "controllers/home/home_page_state.h"

#include "platform/app_paths.h"
#include "support/image_checks.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home/home_slow_network_card.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// An unset variable and an empty one both read as an empty string, so either one leads to
// "screenshots" under the temporary folder. Callers pass the name without an extension; the ".png"
// added here is also what tells QImage::save which format to write.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Both corners go through global coordinates and are subtracted, so the widget may sit at any
// depth below the window. The result is in the window's own coordinates, the ones in which the
// grabbed picture is read.
QRect inWindow(const QWidget* w, const QWidget& window) {
  return QRect(w->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), w->size());
}

class HomeOfflineScreenshots : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // A fatal failure in SetUp keeps the test body from running, so no pictures are drawn and
    // judged in a fallback font.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    DialogBackdrop::install();
  }

  // The caller owns the window, and whatever is later parented to it goes with it at the end of
  // each look. It comes back already shown and laid out, so a grab can follow at once.
  std::unique_ptr<QWidget> makeWindow(const SettingsController& settings) {
    auto window = std::make_unique<QWidget>();
    window->resize(900, 640);
    window->setAutoFillBackground(true);
    QPalette ground = window->palette();
    // Contrast is measured on pixels, so the window must carry the ground of the theme under test
    // and not the platform's default palette.
    ground.setColor(QPalette::Window, AppTheme::forMode(settings.isDarkMode()).surfaces.ground);
    window->setPalette(ground);
    auto* column = new QVBoxLayout(window.get());
    for (int i = 0; i < 10; ++i) column->addWidget(new ToteText(QStringLiteral("Қазақ әдебиеті, %1-сөре").arg(i + 1)));
    window->show();
    letEventsRun(20);
    return window;
  }

  // `least`: the contrast asked of each text; the bars' fixed colours carry
  // white text at a little over 3:1.
  void checkTexts(const QImage& shot, QWidget& window, QWidget* within, bool tote, double least = 4.5) {
    // Counted so that a widget with no visible text fails at the end instead of passing through an
    // empty loop.
    int texts = 0;
    for (ToteText* text : within->findChildren<ToteText*>()) {
      // Visibility is asked relative to `within`, so hidden parts of it are left out. Blank texts
      // have no ink to measure.
      if (!text->isVisibleTo(within) || text->text().trimmed().isEmpty()) continue;
      ++texts;
      const Contrast c = contrastIn(shot, inWindow(text, window));
      // With no inked pixel found, the contrast below would say nothing about the text, so this is
      // checked first.
      EXPECT_GT(c.inked, 0) << text->text().toStdString();
      EXPECT_GE(ratio(c.text, c.background), least)
          << text->text().toStdString() << ": text " << c.text << " on " << c.background;
      EXPECT_EQ(text->hasToteScript(), tote) << text->text().toStdString();
    }
    EXPECT_GT(texts, 0);
  }
};

TEST_F(HomeOfflineScreenshots, TheBookshelfQuestionAndTheNoticesReadInBothThemesAndScripts) {
  // Two scripts by two themes give four looks. The settings are made once per script, and the
  // theme changes on them in the inner loop.
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      // The theme goes onto the application before the window is made, so the widgets below are
      // built under it.
      AppTheme::forMode(dark).applyTo(*qApp);
      // The look ends each file name and heads each failure, as in
      // "home-offline-notice-done-tote-dark.png".
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      std::unique_ptr<QWidget> window = makeWindow(settings);

      // The question, as the home asks it.
      auto* question = new ConfirmDialog({.title = HomePageState::kOfflineBooksTitle,
                                          .text = HomePageState::kOfflineBooksQuestion,
                                          .yesLabel = HomePageState::kOfflineBooksYes,
                                          .noLabel = HomePageState::kOfflineBooksLater,
                                          .settings = &settings},
                                         window.get());
      question->open();
      letEventsRun(30);
      {
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shot.save(shotPath(QStringLiteral("home-offline-question-") + look)));
        checkTexts(shot, *window, question->card(), tote);
        const QRect card = inWindow(question->card(), *window);
        // QRect::center() rounds down, so an exact match is too strict: a card over columns 200 to
        // 699 has its centre at 449, while half of 900 is 450.
        EXPECT_LE(std::abs(card.center().x() - window->width() / 2), 2);
        EXPECT_TRUE(window->rect().contains(card));
        EXPECT_EQ(question->card()->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        // Both answers are whole buttons inside the card.
        for (QPushButton* button : {question->yesButton(), question->noButton()}) {
          EXPECT_TRUE(card.contains(inWindow(button, *window))) << button->text().toStdString();
          // A button narrower than its size hint would cut its label, which the contrast check
          // would not notice.
          EXPECT_GE(button->width(), button->sizeHint().width());
        }
      }
      // The question is answered so that it no longer covers the window in the pictures that
      // follow.
      question->answer(false);
      letEventsRun(20);

      // The slow-network card that offers the preparation.
      {
        HomePageState home;
        auto* card = new HomeSlowNetworkCard(&home, &settings, window.get());
        card->setGeometry(24, 24, 640, card->sizeHint().height());
        card->show();
        letEventsRun(30);
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shot.save(shotPath(QStringLiteral("home-offline-slow-card-") + look)));
        checkTexts(shot, *window, card, tote);
        EXPECT_TRUE(card->offlineButton()->isEnabled());
        EXPECT_FALSE(card->chinaView()->isVisible());
        // The reload comes first in the reading direction.
        EXPECT_EQ(card->reloadButton()->x() > card->offlineButton()->x(), tote);
        // A button's geometry is in its parent's coordinates, so it is held against the card's
        // size placed at the origin.
        for (QPushButton* button : {card->reloadButton(), card->offlineButton()})
          EXPECT_TRUE(QRect(QPoint(), card->size()).contains(button->geometry())) << button->text().toStdString();
        // The card was given pointers to `home` and the settings, and `home` ends with this block.
        // Left to its parent window, the card would be deleted only after `home` was gone.
        delete card;
        home.dispose();
      }

      const struct {
        const char* name;
        ScreenNotice::Kind kind;
        QString text;
      } notices[] = {
          {"started", ScreenNotice::Kind::Info, HomePageState::kChinaOfflineStartedText},
          {"done", ScreenNotice::Kind::Success, HomePageState::offlineReadyText(false, 48, 12)},
          {"failed", ScreenNotice::Kind::Error,
           HomePageState::kOfflineErrorPrefix + QStringLiteral("Сервер жауап бермеді")},
      };
      for (const auto& n : notices) {
        SCOPED_TRACE(n.name);
        ScreenNotice notice;
        notice.kind = n.kind;
        notice.text = n.text;
        MessageBar* bar = showNotice(window.get(), notice);
        ASSERT_NE(bar, nullptr);
        letEventsRun(40);
        ASSERT_TRUE(bar->isVisible());
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shot.save(shotPath(QStringLiteral("home-offline-notice-%1-").arg(n.name) + look)));
        EXPECT_TRUE(window->rect().contains(inWindow(bar, *window)));
        checkTexts(shot, *window, bar, tote, 3.0);
        // Each bar is dismissed before the next notice, so a picture shows one notice alone.
        bar->dismiss();
        letEventsRun(20);
      }
    }
  }
}

}  // namespace
}  // namespace maralen::testing
