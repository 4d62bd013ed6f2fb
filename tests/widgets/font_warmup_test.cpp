// The faces of the first screens are loaded ahead of them, a face a turn of
// the event loop: the start-up waits for the home's own, but never longer
// than its cap, and a warm-up that goes early lets its waiter go on. It
// holds the fonts after, so that the toolkit's cache keeps their faces. The
// fonts it loads are those the views measure and draw with, to the last
// attribute: a face loaded for a font a view never uses is no help.
#include "widgets/font_warmup.h"

#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "widgets/author_circles_section.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/material_glyph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QList<QFont> sizes(std::initializer_list<int> pixels) {
  QList<QFont> fonts;
  for (const int size : pixels) {
    QFont font = AppTheme::light().font();
    font.setPixelSize(size);
    fonts << font;
  }
  return fonts;
}

TEST(FontWarmupTest, AFaceATurnTheFirstSaidDoneThenTheRest) {
  QObject owner;
  auto* warmup = new FontWarmup(sizes({13, 15, 17}), sizes({19, 21}), &owner);
  const Completion<void> first = warmup->firstLoaded();
  EXPECT_EQ(warmup->remaining(), 5) << "nothing in the turn that makes it";
  EXPECT_FALSE(first.isDone());
  qsizetype left = warmup->remaining();
  qsizetype whenFirstDone = -1;
  for (int turn = 0; turn < 50 && warmup->remaining() > 0; ++turn) {
    QCoreApplication::processEvents();
    EXPECT_GE(left - warmup->remaining(), 0);
    EXPECT_LE(left - warmup->remaining(), 1) << "one face a turn";
    left = warmup->remaining();
    if (first.isDone() && whenFirstDone < 0) whenFirstDone = left;
  }
  EXPECT_EQ(whenFirstDone, 2) << "done as the last of the first three is in";
  EXPECT_EQ(warmup->remaining(), 0);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(owner.findChildren<FontWarmup*>().size(), 1) << "it stays, holding the fonts, while its owner lives";
}

TEST(FontWarmupTest, APauseHoldsTheFacesBackUntilItIsTakenUpAgain) {
  QObject owner;
  auto* warmup = new FontWarmup(sizes({13, 15}), sizes({19}), &owner);
  QCoreApplication::processEvents();
  ASSERT_EQ(warmup->remaining(), 2);
  warmup->pause();
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(warmup->remaining(), 2) << "nothing while paused";
  EXPECT_FALSE(warmup->firstLoaded().isDone());
  warmup->resume();
  for (int turn = 0; turn < 10 && warmup->remaining() > 0; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(warmup->remaining(), 0);
  EXPECT_TRUE(warmup->firstLoaded().isDone());
  warmup->resume();
  QCoreApplication::processEvents();
  EXPECT_EQ(warmup->remaining(), 0) << "a resume after the end starts nothing";
}

TEST(FontWarmupTest, TheFirstAreSaidDoneAtTheCapOrWhenTheWarmupGoes) {
  ScopedVirtualClock clock;
  {
    // More faces than the few turns the clock's moves let run.
    QObject owner;
    QPointer<FontWarmup> warmup =
        new FontWarmup(sizes({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}), {}, &owner);
    const Completion<void> first = warmup->firstLoaded();
    clock->advance(FontWarmup::kFirstCapMs - 1);
    EXPECT_FALSE(first.isDone());
    clock->advance(1);
    EXPECT_TRUE(first.isDone()) << "the cap passed";
    ASSERT_FALSE(warmup.isNull());
    EXPECT_GT(warmup->remaining(), 0) << "the faces still load after the cap";
  }
  Completion<void> gone;
  {
    QObject owner;
    auto* warmup = new FontWarmup(sizes({13}), {}, &owner);
    gone = warmup->firstLoaded();
    EXPECT_FALSE(gone.isDone());
  }
  EXPECT_TRUE(gone.isDone()) << "its owner went first";
  EXPECT_EQ(clock->pendingTimers(), 0) << "the cap went with it";
}

TEST(FontWarmupTest, TheFontsAreThoseTheViewsDrawWith) {
  const QList<QFont> first = FontWarmup::firstScreenFonts();
  const QList<QFont> later = FontWarmup::laterFonts();
  for (const QFont& font : later) EXPECT_FALSE(first.contains(font)) << font.toString().toStdString();
  for (const QList<QFont>& list : {first, later})
    for (qsizetype i = 0; i < list.size(); ++i)
      EXPECT_EQ(list.indexOf(list[i]), i) << "twice: " << list[i].toString().toStdString();

  // A painter takes what a font leaves unset from the view's font, which is
  // the app's: the glyph faces and the navigation labels, as drawn.
  const QFont app = QApplication::font();
  QApplication::setFont(AppTheme::light().font());
  QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&canvas);
    for (const int size : {16, 18, 20, 22, 24, 34}) {
      painter.setFont(material_glyphs::font(size));
      EXPECT_TRUE(first.contains(painter.font())) << size;
    }
  }
  for (const bool selected : {true, false})
    EXPECT_TRUE(first.contains(HomeRootNavItem::labelFont(QApplication::font(), false, selected)));
  // The shelf's author tiles, from their own font.
  const QFont tile = AuthorCircleTile(AuthorCircleItem{}, nullptr).font();
  EXPECT_TRUE(later.contains(AuthorCircleTile::nameFont(tile)));
  EXPECT_TRUE(later.contains(AuthorCircleTile::badgeFont(tile)));
  EXPECT_TRUE(later.contains(AuthorCircleTile::initialsFont(tile)));
  QApplication::setFont(app);
}

}  // namespace
}  // namespace maralen::testing
