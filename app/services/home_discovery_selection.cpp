#include "services/home_discovery_selection.h"

namespace maralen {

const QStringList& HomeDiscoverySelection::shelfTitles() {
  static const QStringList titles = {QStringLiteral("Тұлғалық даму"), QStringLiteral("Қазақ әдебиеті"),
                                     QStringLiteral("Әлем әдебиеті")};
  return titles;
}

QString HomeDiscoverySelection::normalizeName(const QString& name) {
  QString out;
  out.reserve(name.size());
  bool gap = false;
  for (const QChar c : name.toLower()) {
    if (c.isSpace() || c == u'-' || c == u'\u2013' || c == u'_') {
      gap = true;
      continue;
    }
    if (gap && !out.isEmpty()) out += u' ';
    gap = false;
    out += c;
  }
  return out;
}

bool HomeDiscoverySelection::matchesCategory(const QString& title, const QString& categoryName) {
  if (!shelfTitles().contains(title)) return false;
  const QString name = normalizeName(categoryName);
  return !name.isEmpty() && name == normalizeName(title);
}

QList<BookCategory> HomeDiscoverySelection::categoriesFor(const QString& title, const QList<BookCategory>& categories) {
  QList<BookCategory> out;
  if (!shelfTitles().contains(title)) return out;
  for (const BookCategory& category : categories)
    if (!category.deleted && matchesCategory(title, category.name)) out << category;
  return out;
}

}  // namespace maralen
