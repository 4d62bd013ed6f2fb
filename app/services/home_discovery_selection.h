#pragma once

#include "models/book_category.h"
#include "models/book_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// Which books belong to the home screen's three book shelves, and the daily
// order every discovery shelf shows its items in: stable all day, turning
// every three hours, with items shown before pushed to the back. Stateless;
// the alias tables are built once on first use.
class HomeDiscoverySelection {
 public:
  HomeDiscoverySelection() = delete;

  // The shelves in their order on the home screen: "Тұлғалық даму",
  // "Қазақ әдебиеті", "Әлем әдебиеті".
  static const QStringList& shelfTitles();
  // The category ids that always belong to a shelf, in their fixed order.
  static const QStringList& fixedAliasIds(const QString& title);

  // The categories of `categories` that belong to the shelf (by name or by
  // fixed id), in list order, deleted ones left out; then a placeholder for
  // each fixed id that no category of the list (deleted ones included) has.
  // Empty for any other title.
  static QList<BookCategory> categoriesFor(const QString& title, const QList<BookCategory>& categories);
  // Whether a category of this name belongs to the shelf: its normalised
  // name is one of the shelf's aliases, in Cyrillic or tote. For any other
  // title: whether it is the title itself.
  static bool matchesCategory(const QString& title, const QString& categoryName);
  // The first shelf whose aliases match the name or whose categories hold
  // the id; none when no shelf fits.
  static std::optional<QString> sectionFor(const QList<BookCategory>& categories,
                                           const std::optional<QString>& categoryId,
                                           const std::optional<QString>& categoryName);
  // The shelf's active, undeleted books in input order; empty for any other
  // title.
  static QList<BookModel> poolFor(const QString& title, const QList<BookModel>& books,
                                  const QList<BookCategory>& categories);
  // Up to limit / 3 (1 to 12) books from each shelf, then other active books
  // in input order, at most `limit` in all.
  static QList<BookModel> previewBooks(const QList<BookModel>& books, const QList<BookCategory>& categories, int limit);
  // Active, undeleted books whose cover passes `coverCheck`, or whose
  // fallback record of the same id has one (its cover fields then stand in).
  static QList<BookModel> coverReadyBooks(const QList<BookModel>& books,
                                          const std::function<bool(const BookModel&)>& coverCheck,
                                          const QList<BookModel>& fallbackBooks);

  // "2026-5-9": the date fields of the value itself (a local time gives the
  // local date).
  static QString dayKey(const QDateTime& time);
  // The day key, "-" and the hour / 3 (0 to 7).
  static QString slotKey(const QDateTime& time);

  // The daily order of the books, by id.
  static QList<BookModel> select(const QList<BookModel>& books, const QDateTime& now, int count,
                                 const QStringList& preferredIds, const QStringList& previousIds = {},
                                 int rotation = 0);

  // The daily order of any items: the preferred ones first (in the order of
  // `preferredIds`), then the rest by a hash of the day key and the id; each
  // part turned by `rotation` and by `count` places every three hours, with
  // the ids of `previousIds` moved to its back; the first `count`. Items
  // with an empty id are never chosen; a repeated id keeps its first place
  // and its last item.
  template <typename T, typename IdOf>
  static QList<T> selectById(const QList<T>& items, const QDateTime& now, int count, IdOf idOf,
                             const QStringList& previousIds, const QStringList& preferredIds, int rotation) {
    QStringList ids;
    std::vector<const T*> chosen;
    QHash<QString, qsizetype> at;
    at.reserve(items.size());
    ids.reserve(items.size());
    chosen.reserve(size_t(items.size()));
    for (const T& item : items) {
      const QString id = idOf(item);
      if (id.isEmpty()) continue;
      if (const auto it = at.constFind(id); it != at.constEnd()) {
        chosen[size_t(*it)] = &item;
        continue;
      }
      at.insert(id, ids.size());
      ids << id;
      chosen.push_back(&item);
    }
    QList<T> out;
    for (const qsizetype index : dailyOrder(ids, now, count, previousIds, preferredIds, rotation))
      out << *chosen[size_t(index)];
    return out;
  }

  // The positions, in `ids` (distinct, none empty), of selectById's answer.
  static QList<qsizetype> dailyOrder(const QStringList& ids, const QDateTime& now, int count,
                                     const QStringList& previousIds, const QStringList& preferredIds, int rotation);

  // A 31-bit FNV-1a over the UTF-16 code units; the empty text gives the
  // unmasked offset basis 2166136261.
  static qint64 stableHash(const QString& text);

  // Lower case, every run of white space, "-", "–" or "_" made one space,
  // trimmed.
  static QString normalizeName(const QString& name);
};

// How the catalogue asks for a shelf's categories; HomeDiscoverySelection's
// by default.
using ShelfCategories = std::function<QList<BookCategory>(const QString& title, const QList<BookCategory>& categories)>;

}  // namespace maralen
