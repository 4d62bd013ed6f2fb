// The sign-in screens, the reading settings panel and the glass shell drawn
// offscreen in both scripts and both reading modes. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder) to
// be looked at; the test checks what can be measured: the cards do not
// overlap, the corner button and the texts sit on the side the script
// reads from, and the narrow screens stack what does not fit.
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/register_screen.h"
#include "screens/sign_in/sign_in_support.h"

#include "platform/app_paths.h"
#include "theme/app_theme.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/sign_in/auth_screen_layout.h"
#include "widgets/sign_in/auth_text_field.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// Takes a name without its ending. The ".png" added here also tells QImage::save which format to
// write.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// The widget's box in the coordinates of its window, so that widgets with different parents can be
// compared. The widget has to be in its final window and laid out, or the box means nothing.
QRect inWindow(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

class ShellScreenshots : public StartupViewsTest {
 protected:
  // The bundled fonts are registered and checked before the theme is applied, so the screens are
  // never measured with a substitute face, whose widths and heights would differ.
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    // Both providers are switched on, so the form shows both social buttons, and the request the
    // screens wait for gets an answer.
    fake.route(FakeListener::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"googleEnabled", true}, {"appleEnabled", true}}));
  }
  // Shows `screen` in a window of the size, lets it settle and saves it.
  QImage shoot(QWidget& window, const QString& name) {
    // Shown and given time for its layouts first: positions read by the callers after this are the
    // ones in the picture.
    window.show();
    letEventsRun(50);
    const QImage picture = window.grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }
};

// Makes eight pictures: two scripts, two widths and two screens. The widths lie on either side of
// the point where the layout changes: at 900 the header and the social buttons stand side by side,
// at 400 they are stacked.
TEST_F(ShellScreenshots, SignInScreensInBothScripts) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    for (const int width : {900, 400}) {
      SCOPED_TRACE((script + QStringLiteral(" %1").arg(width)).toStdString());
      for (const bool registering : {false, true}) {
        QWidget window;
        window.resize(width, registering ? 1300 : 1100);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The cast gives both branches a common type. Two pointers to different screen classes
        // have none of their own, and the expression would not compile.
        QWidget* screen = registering ? static_cast<QWidget*>(new RegisterScreen) : new LoginScreen;
        layout->addWidget(screen);
        auto* frame = screen->findChild<AuthScreenLayout*>();
        ASSERT_NE(frame, nullptr);
        auto* controller = screen->findChild<sign_in::SignInState*>();
        ASSERT_NE(controller, nullptr);
        // The picture shows the screen as the settings left it, and nothing
        // is still under way when it goes.
        ASSERT_TRUE(waitUntil([&] { return controller->isSocialConfigSettled(); }, "the social settings"));
        if (registering) {
          // The cast holds because the same flag chose the class above.
          auto* r = static_cast<RegisterScreen*>(screen);
          // The messages as a failed submission shows them.
          r->validate();
        }
        // Gives names such as "register-tote-400".
        const QImage picture =
            shoot(window, QStringLiteral("%1-%2-%3").arg(registering ? "register" : "login", script).arg(width));
        ASSERT_FALSE(picture.isNull());

        EXPECT_EQ(frame->titleView()->hasToteScript(), tote);
        EXPECT_EQ(frame->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        const QRect back = inWindow(frame->backButton());
        // Both sides are compared as truth values: the button must be in the right half under the
        // tote script and in the left half otherwise. At width 900 the line between them is 450.
        EXPECT_EQ(back.center().x() > width / 2, tote) << "the corner button sits at the start edge";
        const QRect header = inWindow(frame->header());
        const QRect form = inWindow(frame->formPanel());
        EXPECT_LE(header.bottom(), form.top()) << "the header card runs into the form";
        // The header may start up to 8 pixels above the button's lower edge before it counts as
        // covered.
        EXPECT_GE(header.top(), back.bottom() - 8) << "the corner button covers the header";
        EXPECT_EQ(frame->isHeaderSideBySide(), width == 900);
        const QRect title = inWindow(frame->titleView());
        EXPECT_TRUE(header.contains(title)) << "the title leaves its card";
        auto* social = screen->findChild<sign_in::SocialButtons*>();
        ASSERT_NE(social, nullptr);
        // The first check holds the widget to the shared rule for its actual width. The next one
        // pins what that rule must give at the two window widths, so a change of the rule itself
        // is noticed as well.
        EXPECT_EQ(social->inRow(), sign_in::socialButtonsInRow(social->width()));
        EXPECT_EQ(social->inRow(), width == 900);
        const QRect google = inWindow(social->google());
        const QRect apple = inWindow(social->apple());
        EXPECT_FALSE(google.intersects(apple));
        // The labels fit their buttons.
        for (QPushButton* button : {social->google(), social->apple()})
          EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width() + 24,
                    button->width())
              << button->text().toStdString();
        // The form may be taller than the buttons need, but both must lie wholly inside it,
        // stacked or in a row.
        EXPECT_TRUE(form.contains(google) && form.contains(apple)) << "a social button leaves the form";
      }
    }
  }
}

// The desktop sizes a new user meets: nothing of the sign-in screens is cut
// or drawn over another part, with the field messages of a failed
// registration (a password and its repetition that differ) shown.
TEST_F(ShellScreenshots, SignInScreensAtDesktopSizesCutNothing) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    for (const QSize size : {QSize(800, 600), QSize(1440, 900)}) {
      for (const bool registering : {false, true}) {
        // Gives names such as "login-cyrillic-800x600". The numbers go in with separate calls
        // after the two texts.
        const QString name = QStringLiteral("%1-%2-%3x%4")
                                 .arg(registering ? "register" : "login", script)
                                 .arg(size.width())
                                 .arg(size.height());
        SCOPED_TRACE(name.toStdString());
        QWidget window;
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* screen = registering ? static_cast<QWidget*>(new RegisterScreen) : new LoginScreen;
        layout->addWidget(screen);
        auto* controller = screen->findChild<sign_in::SignInState*>();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller->isSocialConfigSettled(); }, "the social settings"));
        if (registering) {
          auto* r = static_cast<RegisterScreen*>(screen);
          // The two passwords differ in their last digit only, so the message expected below is
          // the one about the repetition.
          r->passwordField()->setText(QStringLiteral("oqu2026"));
          r->confirmationField()->setText(QStringLiteral("oqu2027"));
          r->validate();
          // The window is not shown yet, so isVisible() would be false for everything in it.
          // isVisibleTo() asks whether the message would be seen once the screen is.
          ASSERT_TRUE(r->confirmationField()->errorView()->isVisibleTo(r));
          EXPECT_EQ(r->confirmationField()->errorView()->text(), QStringLiteral("Құпиясөздер сәйкес келмейді"));
        }
        window.show();
        letEventsRun(50);
        auto* frame = screen->findChild<AuthScreenLayout*>();
        ASSERT_NE(frame, nullptr);
        // The whole form is drawn, scrolled through where the window is
        // short.
        QWidget* form = frame->formPanel();
        // The picture is dropped. The call makes the whole window lay itself out and draw once
        // before the form is drawn alone.
        form->window()->grab();
        const QImage picture = form->grab().toImage();
        picture.save(shotPath(name + QStringLiteral("-form")));
        shoot(window, name);
        // Where the page scrolls, it shows the program's slim bar.
        QScrollBar* bar = screen->findChild<QScrollArea*>(QStringLiteral("AuthScroll"))->verticalScrollBar();
        // Only the 600 pixel window falls under this limit and must scroll. At a height of 900 the
        // bar may or may not be there, and its width is checked only if it is.
        if (size.height() < 700) {
          EXPECT_TRUE(bar->isVisible()) << "the short window scrolls";
        }
        if (bar->isVisible()) {
          EXPECT_LE(bar->width(), 8) << "the style's own bar";
        }

        // Every button gets the height it asks for and lies wholly inside
        // its parent.
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
          // Hidden buttons are left out, since a layout gives them no place and their boxes say
          // nothing.
          if (!button->isVisibleTo(form)) continue;
          SCOPED_TRACE(button->objectName().toStdString() + " " + button->text().toStdString());
          EXPECT_GE(button->height(), button->sizeHint().height());
          // A widget's geometry is in its parent's coordinates, so it can be held directly against
          // the parent's own rectangle.
          EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()))
              << "cut by its parent " << button->parentWidget()->objectName().toStdString();
          const int textHeight = button->fontMetrics().height();
          // Twelve pixels in all, about six above and six below a centred label: with text 20
          // pixels high the button must be at least 32.
          EXPECT_GE(button->height() - textHeight, 12) << "the label touches the button's edges";
        }
        // Each field's message sits below its box, whole, inside the field.
        for (AuthTextField* field : form->findChildren<AuthTextField*>()) {
          if (!field->isVisibleTo(form)) continue;
          ToteText* error = field->errorView();
          QWidget* box = field->edit();
          ASSERT_NE(box, nullptr);
          EXPECT_TRUE(field->parentWidget()->rect().contains(field->geometry()));
          // A field without a message has only its own box to check, which is done by now.
          if (!error->isVisibleTo(field)) continue;
          SCOPED_TRACE(error->text().toStdString());
          // The boxes are compared without mapping, which works only while the edit and the
          // message are both direct children of the field. QRect's bottom() is the last row
          // inside: a box from 0 with height 48 ends at 47, so the message may start at 49,
          // leaving one free row between them.
          EXPECT_GE(error->geometry().top(), box->geometry().bottom() + 2) << "the message runs into the box";
          // A long message wraps, so its height is measured against what the text needs at the
          // width it really got, not against one line.
          EXPECT_GE(error->height(), error->heightForWidth(error->width()));
          EXPECT_TRUE(field->rect().contains(error->geometry())) << "the message leaves its field";
        }
        // The form's parts stand apart, top to bottom.
        QList<QWidget*> parts;
        // Only the direct children count, as nested widgets naturally lie over their parents. The
        // list of children also holds objects that are no widgets, such as the layout, and the
        // cast drops those.
        for (QObject* child : form->children())
          if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisibleTo(form)) parts << w;
        // Compares each pair once: four parts, for example, make six comparisons. All boxes share
        // the form's coordinates.
        for (int i = 0; i < parts.size(); ++i)
          for (int j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                << parts[i]->objectName().toStdString() << " and " << parts[j]->objectName().toStdString();
      }
    }
  }
}

// Draws the dialog and a hand-built shell four times, for each script in light and dark. The mode
// is set before the widgets of a round are made, and they are all new in the next round.
TEST_F(ShellScreenshots, TheSettingsPanelAndTheGlassShellInBothModes) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      const QString name = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());

      ReadingSettingsDialog dialog(settings, nullptr);
      dialog.show();
      letEventsRun(30);
      const QImage panel = dialog.grab().toImage();
      panel.save(shotPath(QStringLiteral("settings-panel-") + name));
      EXPECT_LE(dialog.width(), ReadingSettingsPanel::kMaxWidth);
      // A pixel in the middle, 4 above the lower edge, should show the reading background the
      // settings hold. Taking rgb() on both sides leaves transparency out of the comparison.
      EXPECT_EQ(panel.pixelColor(dialog.width() / 2, dialog.height() - 4).rgb(),
                QColor::fromRgba(settings.backgroundColor()).rgb());
      // A negative left edge would mean that the start of the panel is cutting off a text,
      // whichever side the script reads from.
      for (ToteText* text : dialog.panel()->texts()) EXPECT_GE(inWindow(text).left(), 0) << text->text().toStdString();

      QWidget window;
      window.resize(900, 640);
      auto* tabs =
          new GlassTabBar({QStringLiteral("Кітаптар"), QStringLiteral("Мақалалар"), QStringLiteral("Курстар")});
      auto* list = new QListWidget;
      list->setFrameShape(QFrame::NoFrame);
      // The list paints no background of its own, so the glass behind it stays visible. Its text
      // colour therefore has to be chosen for the mode by hand.
      list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; }")
                              .arg(dark ? QStringLiteral("#EDF2E9") : QStringLiteral("#23382E")));
      for (int i = 0; i < 30; ++i) list->addItem(QStringLiteral("Абай жолы, %1-тарау").arg(i + 1));
      auto* body = new QWidget;
      auto* column = new QVBoxLayout(body);
      column->setContentsMargins(16, 16, 16, 16);
      column->addWidget(tabs);
      column->addWidget(new DiscoveryGlass(list, QMargins(12, 12, 12, 12), 28, true), 1);
      auto* heading = new ToteText(QStringLiteral("Кітапхана"));
      auto* first = new QPushButton(QStringLiteral("Оқу"));
      auto* second = new QPushButton(QStringLiteral("Сақтау"));
      first->setProperty("buttonKind", QStringLiteral("filled"));
      second->setProperty("buttonKind", QStringLiteral("outlined"));
      auto* title = new ToteText(QStringLiteral("Абай жолы"));
      TextStyle titleStyle;
      // The same two text colours as in the list above, written here as numbers with the opacity
      // first.
      titleStyle.color = dark ? 0xFFEDF2E9 : 0xFF23382E;
      titleStyle.fontSize = 18;
      titleStyle.fontWeight = 700;
      title->setTextStyle(titleStyle);
      heading->setTextStyle(titleStyle);
      auto* actions = new GlassActionBar(title, {first, second});
      // 868 is the window's 900 less the column's margins of 16 on each side. The bar's height
      // depends on its width, so this number has to follow if the window or the margins change.
      actions->setMinimumHeight(actions->heightForWidth(868));
      column->addWidget(actions);
      auto* toggle = new DiscoveryScriptToggle(&settings);
      auto* bar = new QWidget;
      auto* barRow = new QHBoxLayout(bar);
      barRow->setContentsMargins(16, 8, 16, 8);
      barRow->addWidget(heading, 1);
      barRow->addWidget(toggle);
      // The window is the scaffold's parent and deletes it at the end of the round.
      auto* scaffold = new GlassScaffold(bar, body, nullptr, nullptr, false, std::nullopt, &window);
      // No layout holds the scaffold in this window, so it would not take the window's size by
      // itself.
      scaffold->resize(window.size());
      // The bare window has no start-up gate to set the direction for the script. Widgets without
      // a direction of their own inherit this one.
      window.setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
      const QImage shell = shoot(window, QStringLiteral("glass-shell-") + name);
      ASSERT_FALSE(shell.isNull());
      // At 900 pixels there is room for the full forms, so neither the tabs nor the actions may
      // fall back to the compact ones.
      EXPECT_FALSE(tabs->compact());
      EXPECT_EQ(actions->currentLayout().compact, false);
      const QRect a = inWindow(first), b = inWindow(second);
      EXPECT_FALSE(a.intersects(b));
      // One pixel is allowed for rounding when the width is shared out.
      EXPECT_NEAR(a.width(), actions->currentLayout().actionWidth, 1);
      EXPECT_EQ(toggle->button()->toolTip(), DiscoveryScriptToggle::tooltipText(&settings));
      // The backdrop differs between the modes.
      const QColor ground = shell.pixelColor(4, shell.height() - 4);
      EXPECT_EQ(ground.lightness() < 100, dark) << ground.name().toStdString();
      // So does the app bar's glass, as on every pushed page.
      const QRect barBox = inWindow(scaffold->appBarGlass());
      // Three pixels below the upper edge is above the bar's contents, which start after a margin
      // of 8, so the glass is measured and not a text. The limit of 128 is the middle of the
      // lightness range.
      const QColor glass = shell.pixelColor(barBox.center().x(), barBox.top() + 3);
      EXPECT_EQ(glass.lightness() < 128, dark) << glass.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace maralen::testing
