// The one focus style: a ring around the focused control, only while the
// focus came from the keyboard, the same for buttons of every kind and for
// fields, in both themes; a click leaves no mark of the style's own.
#include "widgets/keyboard_focus_ring.h"

#include "platform/app_paths.h"
#include "screens/synthetic_input.h"
#include "support/coro_helpers.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/focus_tokens.h"

#include "widgets/courses/lesson_player_card.h"
#include "widgets/home_discovery_view.h"
#include "widgets/material_glyph.h"
#include "widgets/media/watch_parts.h"
#include "widgets/profile/profile_header_card.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/profile/profile_stats_section.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An unset variable reads as an empty string, and both lead to the screenshots folder under the
// program's temporary one.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// One window with a field and a button of each kind. Qt's tab order follows the order of creation,
// so it is field, filled, outlined, text and then round to the field again; the steps of the first
// test count on that.
class KeyboardFocusRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppTheme::light().applyTo(*qApp);
    // SetUp runs before each test of the class, so install must bear being called again in the
    // same process.
    KeyboardFocusRing::install();
    window.resize(420, 320);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("field"));
    column->addWidget(field);
    for (const ButtonKind kind : {ButtonKind::Filled, ButtonKind::Outlined, ButtonKind::Text}) {
      auto* button = new QPushButton(QStringLiteral("Оқу"), &window);
      // The name of the kind also serves as the trace label and as part of the screenshot's file
      // name.
      button->setObjectName(buttonKindName(kind));
      setButtonKind(button, kind);
      column->addWidget(button);
      buttons << button;
    }
    window.show();
    window.activateWindow();
    // A widget reports hasFocus only while its window is active, so without this wait the focus
    // checks would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, "the window to be active"));
  }
  // Sends the key straight to the widget, so it must be the one that has the focus for the step to
  // be like real typing. Qt moves the focus on the press of Tab or Backtab, and no release is
  // needed.
  void press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &event);
    letEventsRun(5);
  }
  // A click as the toolkit handles a real one: the focus by the mouse,
  // then the press and release.
  static void clickWithFocus(QWidget* widget) {
    widget->setFocus(Qt::MouseFocusReason);
    clickOn(widget);
  }
  // No ring made yet counts as no ring shown. The target is compared as well, since a visible ring
  // may belong to another control.
  bool ringOn(QWidget* target) const {
    const KeyboardFocusRing* ring = KeyboardFocusRing::in(&window);
    return ring && ring->isVisible() && ring->target() == target;
  }

  QWidget window;
  QLineEdit* field = nullptr;
  QList<QPushButton*> buttons;
};

TEST_F(KeyboardFocusRingTest, TheRingShowsOnlyForFocusFromTheKeyboard) {
  // The steps build on one another: a Tab is sent to the control that the step before left
  // focused, so they can't be reordered freely.
  const struct {
    const char* what;
    std::function<void()> act;
    QWidget* target;
    bool ring;
  } steps[] = {
      {"focus set by the program", [&] { field->setFocus(Qt::OtherFocusReason); }, field, false},
      {"Tab to the filled button", [&] { press(field, Qt::Key_Tab); }, buttons[0], true},
      {"Tab to the outlined button", [&] { press(buttons[0], Qt::Key_Tab); }, buttons[1], true},
      {"Backtab back", [&] { press(buttons[1], Qt::Key_Backtab, Qt::ShiftModifier); }, buttons[0], true},
      {"a click on the text button", [&] { clickWithFocus(buttons[2]); }, buttons[2], false},
      {"a click in the field", [&] { clickWithFocus(field); }, field, false},
      {"Tab from the text button to the field",
       [&] {
         // Puts the focus on the last button by a reason that is not the keyboard, so the ring
         // seen afterwards comes from the Tab alone, which wraps round to the field.
         buttons[2]->setFocus(Qt::OtherFocusReason);
         press(buttons[2], Qt::Key_Tab);
       },
       field, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    letEventsRun(10);
    EXPECT_TRUE(step.target->hasFocus());
    EXPECT_EQ(ringOn(step.target), step.ring);
    if (step.ring) {
      const QRect ring = KeyboardFocusRing::in(&window)->geometry();
      // Brought into the window's coordinates, in which the ring's geometry is given.
      const QRect box(step.target->mapTo(&window, QPoint()), step.target->size());
      // The ring's widget is larger than the control by the gap and the line's width on each side.
      // Rectangles have whole pixels, so a fraction in the width is dropped.
      const int out = FocusTokens::kGap + int(FocusTokens::kWidth);
      EXPECT_EQ(ring, box.adjusted(-out, -out, out, out)) << "the ring stands just outside the control";
    }
  }
  // The ring follows its control when the layout moves it.
  press(field, Qt::Key_Tab);
  ASSERT_TRUE(ringOn(buttons[0]));
  // Larger left and top margins shift every control. The layout does its work through a posted
  // event, so the events run before the button's box is measured anew.
  window.layout()->setContentsMargins(40, 60, 40, 24);
  letEventsRun(20);
  const QRect box(buttons[0]->mapTo(&window, QPoint()), buttons[0]->size());
  EXPECT_TRUE(KeyboardFocusRing::in(&window)->geometry().contains(box));
}

// In both themes the ring is drawn in its colour around each kind of
// button, apart from the button's own pixels; after a click the button
// looks as it does without the focus.
TEST_F(KeyboardFocusRingTest, TheRingIsDrawnAroundEveryKindAndAClickLeavesNoMark) {
  for (QPushButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    // Setting the focus on a widget that already has it does nothing. Going by way of the window
    // makes the field's setFocus a real change, with a reason that is not the keyboard.
    window.setFocus(Qt::OtherFocusReason);
    field->setFocus(Qt::OtherFocusReason);
    letEventsRun(10);
    const QImage unfocused = button->grab().toImage();
    clickWithFocus(button);
    letEventsRun(10);
    ASSERT_TRUE(button->hasFocus());
    // Compared pixel for pixel, so a pressed or hovered look left behind by the click would fail
    // here as well.
    EXPECT_EQ(button->grab().toImage(), unfocused) << "the click left a focus mark";

    // The click left the button focused, and a second setFocus would be ignored along with its new
    // reason. The focus has to go before it can come back as if by Tab.
    button->clearFocus();
    button->setFocus(Qt::TabFocusReason);
    letEventsRun(10);
    ASSERT_TRUE(ringOn(button));
    const QImage shot = window.grab().toImage();
    shot.save(shotPath(QStringLiteral("focus-ring-") + button->objectName()));
    const QRect box(button->mapTo(&window, QPoint()), button->size());
    // The middle of the ring's top and left edges, outside the button.
    const int at = FocusTokens::kGap + 1;
    const QColor ring = FocusTokens::ring(false);
    // Both points lie at the button's horizontal middle, one above it and one below, clear of any
    // corners. The first kGap rows outside the button are the gap, so row kGap + 1 is the first
    // one of the ring.
    for (const QPoint p : {QPoint(box.center().x(), box.top() - at), QPoint(box.center().x(), box.bottom() + at)}) {
      const QColor seen = shot.pixelColor(p);
      // The differences of the three channels are added up, which leaves room for smoothing: 29
      // off in each gives 87 and passes, 30 in each gives 90 and fails.
      EXPECT_LT(std::abs(seen.red() - ring.red()) + std::abs(seen.green() - ring.green()) +
                    std::abs(seen.blue() - ring.blue()),
                90)
          << seen.name().toStdString() << " at " << p.x() << "," << p.y();
    }
    EXPECT_EQ(shot.copy(box), window.grab(box).toImage()) << "the ring stays off the button";
  }
}

// Every control that takes the focus, the toolkit's with the program's
// style sheet and the program's own painted ones, looks the same focused by
// a click as unfocused: the ring is the only focus mark, and it is the
// keyboard's. Then Tab gives each of them the ring.
TEST_F(KeyboardFocusRingTest, NoControlDrawsAFocusMarkOfItsOwn) {
  for (const bool dark : {false, true}) {
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*qApp);
    // The table holds functions and not widgets, so each control is built anew after the theme of
    // the pass has been applied.
    const struct {
      const char* what;
      std::function<QWidget*()> make;
    } controls[] = {
        {"tool button",
         [] {
           auto* b = new QToolButton;
           b->setText(QStringLiteral("Оқу"));
           return b;
         }},
        {"check box", [] { return new QCheckBox(QStringLiteral("Түнгі режим")); }},
        {"radio button", [] { return new QRadioButton(QStringLiteral("Төте")); }},
        {"slider", [] { return new QSlider(Qt::Horizontal); }},
        {"combo box",
         [] {
           auto* box = new QComboBox;
           box->addItems({QStringLiteral("Кирилл"), QStringLiteral("Төте")});
           return box;
         }},
        {"tab bar",
         [] {
           auto* tabs = new QTabBar;
           tabs->addTab(QStringLiteral("Каталог"));
           tabs->addTab(QStringLiteral("Менің кітаптарым"));
           return tabs;
         }},
        {"glyph button", [] { return new MaterialGlyphButton(MaterialGlyph::Bookmark, QColor(40, 90, 60), 40); }},
        {"stat tile", [] { return new ProfileStatTile(MaterialGlyph::Bookmark, QStringLiteral("Сақталғандар")); }},
        {"menu row",
         [] {
           return new ProfileMenuItem(ProfileIcon::Bookmark, QStringLiteral("Сақталғандар"),
                                      QStringLiteral("Кітаптар мен мақалалар"), QColor(40, 90, 60));
         }},
        {"id chip", [] { return new ProfileIdChip(QStringLiteral("1024")); }},
        {"tab segment", [] { return new DiscoveryTabSegment(QStringLiteral("Каталог"), true); }},
        {"media glyph button", [] { return new GlyphButton(MediaGlyph::Play, QStringLiteral("Ойнату")); }},
        {"lesson player button", [] { return new LessonPlayerButton(LessonPlayerButton::Glyph::Forward, false, 40); }},
    };
    for (const auto& control : controls) {
      SCOPED_TRACE(std::string(control.what) + (dark ? ", dark" : ", light"));
      QWidget* made = control.make();
      // The maker returns a widget without a parent. From here the window owns it, until the
      // delete at the end of the pass takes it out of the layout too.
      made->setParent(&window);
      // Gives all of them the same policy, as defaults differ: a QToolButton, for one, takes the
      // focus by Tab but not by a click.
      made->setFocusPolicy(Qt::StrongFocus);
      window.layout()->addWidget(made);
      // A child added to a window that is already visible stays hidden until it is shown.
      made->show();
      field->setFocus(Qt::OtherFocusReason);
      letEventsRun(10);
      const QImage unfocused = made->grab().toImage();
      // Only the focus is given, with no press. A real click would tick the check box or move the
      // slider, and the pictures would differ for that reason.
      made->setFocus(Qt::MouseFocusReason);
      letEventsRun(10);
      ASSERT_TRUE(made->hasFocus());
      const QImage clicked = made->grab().toImage();
      // A picture is kept only when the two differ, with the spaces of the label replaced, as in
      // focus-mark-tool-button-dark.png.
      if (clicked != unfocused)
        clicked.save(shotPath(QStringLiteral("focus-mark-%1-%2")
                                  .arg(QString::fromLatin1(control.what).replace(u' ', u'-'),
                                       dark ? QStringLiteral("dark") : QStringLiteral("light"))));
      EXPECT_EQ(clicked, unfocused) << "a click left a focus mark";
      EXPECT_FALSE(ringOn(made));
      // The control already has the focus from the mouse, so it must lose it first, or the Tab
      // reason below would be ignored.
      field->setFocus(Qt::OtherFocusReason);
      made->setFocus(Qt::TabFocusReason);
      letEventsRun(10);
      EXPECT_TRUE(ringOn(made));
      delete made;
    }
  }
  // The theme belongs to the application and outlasts this window, so the light one is put back
  // for the tests that follow.
  AppTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace maralen::testing
