/*
 * Turns a bookmark's stored offset into a page in book mode once pages exist, and otherwise into a
 * list offset.
 */
#include "controllers/bookmark_jump.h"

#include <algorithm>
#include <cmath>

namespace maralen {

BookmarkJump BookmarkJump::of(const BookmarkModel& bookmark, bool bookMode, const BookPagination& pagination,
                              double estimatedLength, std::optional<double> maxScrollExtent) {
  BookmarkJump jump;
  if (!bookmark.scrollPosition || !std::isfinite(*bookmark.scrollPosition)) return jump;
  if (bookMode && pagination.pageCount() > 0) {
    jump.kind = Kind::Page;
    jump.pageIndex =
        BookPagination::pageForScrollOffset(*bookmark.scrollPosition, estimatedLength, pagination.pageCount());
    return jump;
  }
  if (!maxScrollExtent) return jump;
  jump.kind = Kind::Scroll;
  // A negative or non-finite extent becomes 0, so std::clamp gets ordered bounds; offset 900 with
  // extent 600 gives 600.
  const double extent = std::isfinite(*maxScrollExtent) ? std::max(0.0, *maxScrollExtent) : 0.0;
  jump.scrollOffset = std::clamp(*bookmark.scrollPosition, 0.0, extent);
  return jump;
}

}  // namespace maralen
