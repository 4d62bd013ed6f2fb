#pragma once

#include "models/book_category.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace maralen {

// Which categories make up each of the home screen's three book shelves.
// This is the part the book catalogue relies on; the discovery feed's daily
// orders and book pools come with the home screen.
//
// Until the home screen brings its alias tables, a category belongs to a
// shelf when its name, normalised, is the shelf's title, and no shelf has
// fixed category ids.
class HomeDiscoverySelection {
 public:
  HomeDiscoverySelection() = delete;

  // The shelves in their order on the home screen: "Тұлғалық даму",
  // "Қазақ әдебиеті", "Әлем әдебиеті".
  static const QStringList& shelfTitles();

  // The categories of `categories` that belong to the shelf, in list order,
  // deleted ones left out; empty for any other title.
  static QList<BookCategory> categoriesFor(const QString& title, const QList<BookCategory>& categories);
  // Whether a category of this name belongs to the shelf.
  static bool matchesCategory(const QString& title, const QString& categoryName);
  // Lower case, every run of white space, "-", "–" or "_" made one space,
  // trimmed.
  static QString normalizeName(const QString& name);
};

// How the catalogue asks for a shelf's categories; HomeDiscoverySelection's
// by default.
using ShelfCategories = std::function<QList<BookCategory>(const QString& title, const QList<BookCategory>& categories)>;

}  // namespace maralen
