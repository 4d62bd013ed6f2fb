#pragma once

#include "controllers/book_pagination.h"
#include "models/bookmark_model.h"

#include <optional>

namespace maralen {

// Where a tap on a bookmark leads.
struct BookmarkJump {
  enum class Kind {
    // Nothing to go to; the bookmarks panel stays open.
    None,
    // Book mode: show this page and save the progress.
    Page,
    // Scroll mode: animate the list to this offset (300 ms, ease-in-out).
    Scroll,
  };
  Kind kind = Kind::None;
  qint64 pageIndex = 0;
  double scrollOffset = 0;

  // `estimatedLength` is the estimated scroll offset of the end of the book
  // (at least 1 is used); `maxScrollExtent` is the scroll-mode list's, none
  // when no list is attached.
  static BookmarkJump of(const BookmarkModel& bookmark, bool bookMode, const BookPagination& pagination,
                         double estimatedLength, std::optional<double> maxScrollExtent);

  bool operator==(const BookmarkJump&) const = default;
};

}  // namespace maralen
