// Icons drawn in code are drawn once per look: a view that sets its icons
// again at every refresh gets the same icon back, so the toolkit's cache of
// scaled icon pixmaps keeps one entry per icon, not one per refresh.
#include "widgets/drawn_icon_memo.h"

#include "widgets/app_icons.h"
#include "widgets/reader/reader_bar_icons.h"

#include <QPixmapCache>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(DrawnIconMemo, TheSameLookIsOneIconAndAnotherLookItsOwn) {
  const QColor ink(20, 30, 40);
  const QIcon back = appIcon(AppIcon::ArrowBack, ink, 24);
  EXPECT_FALSE(back.isNull());
  EXPECT_EQ(appIcon(AppIcon::ArrowBack, ink, 24).cacheKey(), back.cacheKey());
  const struct {
    const char* what;
    QIcon icon;
  } others[] = {
      {"another colour", appIcon(AppIcon::ArrowBack, QColor(200, 30, 40), 24)},
      {"another size", appIcon(AppIcon::ArrowBack, ink, 20)},
      {"another icon", appIcon(AppIcon::Close, ink, 24)},
      {"the reader's icon of the same number", readerIcon(ReaderIcon(int(AppIcon::ArrowBack)), ink, 24)},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    EXPECT_FALSE(other.icon.isNull());
    EXPECT_NE(other.icon.cacheKey(), back.cacheKey());
  }
  EXPECT_EQ(readerIcon(ReaderIcon::Bookmarks, ink, 22).cacheKey(),
            readerIcon(ReaderIcon::Bookmarks, ink, 22).cacheKey());
}

TEST(DrawnIconMemo, RefreshingAViewsIconsDoesNotFillThePixmapCache) {
  QPixmapCache::clear();
  // A bar's refresh: the icons taken again and drawn at a size of their
  // own, which the toolkit scales and caches.
  const auto refresh = [] {
    for (const ReaderIcon icon : {ReaderIcon::BookmarkAdd, ReaderIcon::Bookmarks, ReaderIcon::Search,
                                  ReaderIcon::Contents, ReaderIcon::Settings}) {
      const QPixmap shown = readerIcon(icon, QColor(30, 30, 30), 22).pixmap(QSize(17, 17));
      EXPECT_FALSE(shown.isNull());
    }
  };
  refresh();
  const int afterOne = DrawnIconMemo::size();
  for (int i = 0; i < 50; ++i) refresh();
  EXPECT_EQ(DrawnIconMemo::size(), afterOne);
  // The scaled pixmaps of the first refresh serve every later one.
  const QIcon first = readerIcon(ReaderIcon::Search, QColor(30, 30, 30), 22);
  EXPECT_EQ(first.pixmap(QSize(17, 17)).cacheKey(), first.pixmap(QSize(17, 17)).cacheKey());
}

TEST(DrawnIconMemo, AboveItsLimitItStartsAgain) {
  for (int i = 0; i <= DrawnIconMemo::kLimit; ++i) appIcon(AppIcon::Close, QColor::fromRgb(QRgb(0xFF000000u | i)), 12);
  EXPECT_LE(DrawnIconMemo::size(), DrawnIconMemo::kLimit);
  EXPECT_GE(DrawnIconMemo::size(), 1);
}

}  // namespace
}  // namespace maralen::testing
