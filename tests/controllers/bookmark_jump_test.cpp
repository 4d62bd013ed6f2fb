/*
 * Checks how a bookmark's stored offset becomes a jump: to a page in book mode, or to a scroll
 * offset otherwise. A real pagination of nine pages and an empty one are passed to
 * BookmarkJump::of together with the mode and the list's extent. Whatever lacks a usable target
 * must give the default jump.
 */
#include "controllers/bookmark_jump.h"

#include <gtest/gtest.h>

namespace maralen {
namespace {

using Kind = BookmarkJump::Kind;

// Segments have to be set before ensurePagination lays them out; 54 equal paragraphs on nine pages
// make six to a page.
BookPagination ninePages() {
  QList<Segment> segments;
  for (int i = 0; i < 54; ++i) {
    Segment s;
    s.type = QStringLiteral("paragraph");
    s.text = QString(100, QLatin1Char('a'));
    segments.append(s);
  }
  BookPagination pagination;
  pagination.setSegments(segments);
  pagination.positionLoaded(std::nullopt, std::nullopt);
  pagination.ensurePagination(800, 1000, 20, 1.7);
  return pagination;
}

// In book mode 500 of a length of 1000 lands on page index 4, the middle of nine. In scroll mode
// 5000 is clamped to the extent of 2000.
TEST(BookmarkJump, BookModeTakesAProportionalPageScrollModeTheClampedOffset) {
  const BookPagination pages = ninePages();
  ASSERT_EQ(pages.pageCount(), 9);
  const BookPagination none;
  const auto at = [](std::optional<double> offset) { return BookmarkModel{0, offset, QStringLiteral("t"), {}}; };
  const struct {
    const char* name;
    BookmarkModel bookmark;
    bool bookMode;
    const BookPagination* pagination;
    std::optional<double> extent;
    BookmarkJump jump;
  } cases[] = {
      {"half the length in book mode", at(500.0), true, &pages, std::nullopt, {Kind::Page, 4, 0}},
      {"made in book mode", at(0.0), true, &pages, std::nullopt, {Kind::Page, 0, 0}},
      {"book mode without pages and no list", at(500.0), true, &none, std::nullopt, {}},
      {"an integer offset has no position", at(std::nullopt), true, &pages, std::nullopt, {}},
      {"scroll mode", at(500.0), false, &pages, 2000.0, {Kind::Scroll, 0, 500}},
      {"scroll mode, past the extent", at(5000.0), false, &pages, 2000.0, {Kind::Scroll, 0, 2000}},
      {"scroll mode, at the top", at(0.0), false, &none, 2000.0, {Kind::Scroll, 0, 0}},
      {"scroll mode without a list", at(500.0), false, &pages, std::nullopt, {}},
      {"scroll mode without a position", at(std::nullopt), false, &pages, 2000.0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BookmarkJump::of(c.bookmark, c.bookMode, *c.pagination, 1000, c.extent), c.jump) << c.name;
}

}  // namespace
}  // namespace maralen
