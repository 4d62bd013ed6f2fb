#pragma once

#include "models/book_category.h"

namespace maralen {

// The category side of the book service. It keeps no state and offers no
// operation of its own: categories are fetched by BookRemoteApi and stored
// by BookLocalDb, and the record itself is BookCategory.
class BookCategoryService {
 public:
  BookCategoryService() = default;
};

}  // namespace maralen
