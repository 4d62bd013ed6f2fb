// Every dialog of the program over a window, drawn offscreen in both
// scripts and both themes, as a user sees it: the window dimmed under the
// dialog, the dialog centred over the window. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder);
// the test measures the centring, the dimming, the text's contrast with its
// ground and the reading direction.
#include "screens/reader/word_viewer_segment_views.h"

#include "platform/app_paths.h"
#include "support/image_checks.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/reader/bookmark_dialog.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <functional>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// The window with whatever dialog window is open over it, where it is.
QImage asSeen(QWidget& window, QWidget* dialog) {
  QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (dialog && dialog->isWindow()) {
    QPainter painter(&shot);
    painter.drawPixmap(dialog->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), dialog->grab());
  }
  return shot;
}

QRect inWindow(const QWidget* w, const QWidget& window) {
  return QRect(w->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), w->size());
}

class DialogScreenshots : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    DialogBackdrop::install();
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(top)) delete top;
    StartupViewsTest::TearDown();
  }

  // A window with a busy ground of text, so the dimming shows.
  std::unique_ptr<QWidget> makeWindow(const SettingsController& settings) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("DialogHostWindow"));
    window->resize(900, 640);
    window->setAutoFillBackground(true);
    QPalette ground = window->palette();
    ground.setColor(QPalette::Window, AppTheme::forMode(settings.isDarkMode()).surfaces.ground);
    window->setPalette(ground);
    auto* column = new QVBoxLayout(window.get());
    for (int i = 0; i < 12; ++i) column->addWidget(new ToteText(QStringLiteral("Абай жолы, %1-тарау").arg(i + 1)));
    window->show();
    letEventsRun(20);
    return window;
  }

  // Checks what a dialog over `window` must be; `dialog` is its window, or
  // the in-window card.
  void checkShown(QWidget& window, QWidget* dialog, const QString& name, bool tote, bool inWindowCard) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    letEventsRun(30);
    const QImage shot = asSeen(window, inWindowCard ? nullptr : dialog);
    ASSERT_TRUE(shot.save(shotPath(name)));
    const QRect box = inWindow(dialog, window);
    // Centred over the window.
    EXPECT_LE(std::abs(box.center().x() - window.width() / 2), 2) << box.x() << " " << box.width();
    EXPECT_LE(std::abs(box.center().y() - window.height() / 2), 2) << box.y() << " " << box.height();
    EXPECT_TRUE(window.rect().contains(box)) << "the dialog leaves its window";
    // The window is dimmed beside the dialog: its ground is darker than it
    // is with the dialog gone.
    const QRgb dimmed = shot.pixel(3, window.height() - 4);
    const QRgb undimmed = AppTheme::forMode(AppTheme::isDarkNow()).surfaces.ground.rgb();
    EXPECT_LT(luminance(dimmed), luminance(undimmed) * 0.85)
        << QColor(dimmed).name().toStdString() << " over " << QColor(undimmed).name().toStdString();
    if (!inWindowCard) {
      const DialogBackdrop* backdrop = DialogBackdrop::over(&window);
      ASSERT_NE(backdrop, nullptr);
      EXPECT_EQ(backdrop->geometry(), window.rect());
    }
    // Every text reads against its ground and in the script's direction.
    int texts = 0;
    for (ToteText* text : dialog->findChildren<ToteText*>()) {
      if (!text->isVisibleTo(dialog) || text->text().trimmed().isEmpty()) continue;
      ++texts;
      const Contrast c = contrastIn(shot, inWindow(text, window));
      EXPECT_GT(c.inked, 0) << text->text().toStdString();
      EXPECT_GE(ratio(c.text, c.background), 4.5)
          << text->text().toStdString() << ": text " << c.text << " on " << c.background;
      EXPECT_EQ(text->hasToteScript(), tote) << text->text().toStdString();
    }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(dialog->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
  }
};

TEST_F(DialogScreenshots, EveryDialogIsCentredOnADimmedWindowAndReadsInBothThemesAndScripts) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      std::unique_ptr<QWidget> window = makeWindow(settings);

      {
        auto* confirm = new ConfirmDialog({.title = QStringLiteral("Кітапты өшіру"),
                                           .text = QStringLiteral("«Абай жолы» құрылғыдан өшірілсін бе?"),
                                           .yesLabel = QStringLiteral("Өшіру"),
                                           .destructive = true,
                                           .settings = &settings},
                                          window.get());
        confirm->open();
        checkShown(*window, confirm->card(), QStringLiteral("dialog-confirm-") + look, tote, true);
        confirm->answer(false);
      }
      {
        auto leaving = WordViewerSegmentViews::showExitSaveDialog(window.get(), &settings);
        QDialog* exit = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          exit = window->findChild<QDialog*>(QStringLiteral("ReaderExitSaveDialog"));
          return exit && exit->isVisible();
        }));
        checkShown(*window, exit, QStringLiteral("dialog-exit-save-") + look, tote, false);
        exit->findChild<QPushButton*>(QStringLiteral("ReaderExitCancel"))->click();
        EXPECT_EQ(runTask(leaving), WordExitAction::Cancel);
        ASSERT_TRUE(waitUntil([&] { return DialogBackdrop::over(window.get()) == nullptr; }, "the dim to go"));
      }
      {
        auto* bookmark = new BookmarkDialog(QStringLiteral("b1"), QStringLiteral("Абай жолы"), 0, window.get());
        bookmark->setAttribute(Qt::WA_DeleteOnClose);
        DialogBackdrop::dress(bookmark, &settings);
        bookmark->open();
        ASSERT_TRUE(waitUntil([&] { return bookmark->isLoaded(); }));
        checkShown(*window, bookmark, QStringLiteral("dialog-bookmark-") + look, tote, false);
        bookmark->reject();
      }
      {
        // The reading settings are written in tote whatever the script, and
        // paint the reading background.
        QDialog* panel = ReadingSettingsPanel::showDialog(settings, window.get());
        letEventsRun(30);
        const QImage shot = asSeen(*window, panel);
        ASSERT_TRUE(shot.save(shotPath(QStringLiteral("dialog-reading-settings-") + look)));
        const QRect box = inWindow(panel, *window);
        EXPECT_LE(std::abs(box.center().x() - window->width() / 2), 2);
        EXPECT_LE(std::abs(box.center().y() - window->height() / 2), 2);
        ASSERT_NE(DialogBackdrop::over(window.get()), nullptr);
        for (ToteText* text : static_cast<ReadingSettingsDialog*>(panel)->panel()->texts()) {
          const Contrast c = contrastIn(shot, inWindow(text, *window));
          EXPECT_GE(ratio(c.text, c.background), 4.5) << text->text().toStdString();
        }
        panel->close();
        ASSERT_TRUE(waitUntil([&] { return DialogBackdrop::over(window.get()) == nullptr; }, "the dim to go"));
      }
    }
  }
}

// The reading settings' controls on every paper they offer: the slider's
// filled side (right of the handle, where the dialog's right-to-left values
// start), an on switch and the chosen paper's ring read against the paper
// as its texts do; the slider's far side is the faint accent.
TEST_F(DialogScreenshots, TheReadingSettingsControlsReadOnEveryPaper) {
  SettingsController& settings = makeSettings(true);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  std::unique_ptr<QWidget> window = makeWindow(settings);
  for (const ReadingSettingsPanel::Swatch& paper : ReadingSettingsPanel::swatches()) {
    runTask(settings.setBackgroundColor(paper.color));
    const QString name = QStringLiteral("reading-settings-paper-%1").arg(paper.color, 8, 16, QLatin1Char('0'));
    SCOPED_TRACE(name.toStdString());
    auto* dialog = static_cast<ReadingSettingsDialog*>(ReadingSettingsPanel::showDialog(settings, window.get()));
    letEventsRun(30);
    // An opaque window whose corners a mask cuts: a translucent one shows
    // black corners where no compositor runs.
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(dialog->mask().contains(QPoint(0, 0))) << "the corner is cut";
    EXPECT_TRUE(dialog->mask().contains(dialog->rect().center()));
    EXPECT_TRUE(dialog->mask().contains(QPoint(dialog->width() / 2, 0))) << "the edge between the corners stays";
    const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(shot.save(shotPath(name)));
    const double fill = luminance(paper.color);
    const ReadingSettingsPanel* panel = dialog->panel();
    const auto at = [&](const QWidget* w, QPoint p) { return shot.pixel(w->mapTo(dialog, p)); };
    // Along the groove's line: its two ends.
    const QSlider* slider = panel->fontSlider();
    const int line = slider->height() / 2;
    const double filledEnd = luminance(at(slider, QPoint(slider->width() - 4, line)));
    const double farEnd = luminance(at(slider, QPoint(3, line)));
    EXPECT_GE(ratio(filledEnd, fill), 4.5) << "the filled side";
    EXPECT_LT(ratio(farEnd, fill), 1.6) << "the far side is faint";
    EXPECT_GT(ratio(farEnd, fill), 1.02) << "the far side still shows";
    // The page-turn sound is on: its track, beside the knob, away from it.
    const QAbstractButton* sound = panel->soundSwitch();
    ASSERT_TRUE(sound->isChecked());
    const double track = luminance(at(sound, QPoint(sound->width() - 8, sound->height() / 2)));
    EXPECT_GE(ratio(track, fill), 4.5) << "an on switch";
    // The chosen paper's ring: its strongest pixel on the top edge.
    const QAbstractButton* chosen = nullptr;
    for (const QAbstractButton* swatch : panel->swatchButtons())
      if (swatch->isChecked()) chosen = swatch;
    ASSERT_NE(chosen, nullptr);
    double ring = 0;
    for (int y = 0; y < 3; ++y)
      ring = std::max(ring, ratio(luminance(at(chosen, QPoint(chosen->width() / 2, y))), fill));
    EXPECT_GE(ring, 4.5) << "the chosen paper's ring";
    for (ToteText* text : panel->texts()) {
      const Contrast c = contrastIn(shot, QRect(text->mapTo(dialog, QPoint()), text->size()));
      EXPECT_GE(ratio(c.text, c.background), 4.5) << text->text().toStdString();
    }
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return DialogBackdrop::over(window.get()) == nullptr; }, "the dim to go"));
  }
}

// The dialog stays centred when its window is resized under it (within the
// offscreen screen, which a dialog is kept on).
TEST_F(DialogScreenshots, ADialogFollowsItsWindowsSize) {
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  std::unique_ptr<QWidget> window = makeWindow(settings);
  auto* bookmark = new BookmarkDialog(QStringLiteral("b2"), QStringLiteral("Абай жолы"), 0, window.get());
  bookmark->setAttribute(Qt::WA_DeleteOnClose);
  bookmark->open();
  letEventsRun(20);
  for (const QSize size : {QSize(640, 480), QSize(800, 600)}) {
    window->resize(size);
    letEventsRun(20);
    const QRect box = inWindow(bookmark, *window);
    EXPECT_LE(std::abs(box.center().x() - size.width() / 2), 2) << size.width();
    EXPECT_LE(std::abs(box.center().y() - size.height() / 2), 2) << size.height();
    const DialogBackdrop* backdrop = DialogBackdrop::over(window.get());
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->size(), size);
  }
  bookmark->reject();
  ASSERT_TRUE(waitUntil([&] { return DialogBackdrop::over(window.get()) == nullptr; }, "the dim to go"));
  EXPECT_TRUE(window->findChildren<DialogBackdrop*>().isEmpty() ||
              waitUntil([&] { return window->findChildren<DialogBackdrop*>().isEmpty(); }));
}

}  // namespace
}  // namespace maralen::testing
