/*
 * Sorts books onto a few fixed home shelves and picks which ones to show at a given time. Category
 * names are normalised and compared with each shelf's aliases, or the category's id with its fixed
 * ids; poolFor and previewBooks build on that match. The daily choice hashes each id together with
 * the date, so the order holds for a day, and then turns it by the three-hour slot. Nothing is
 * stored between calls but constant tables, so the caller has to pass in the ids shown before.
 */
#include "services/home_discovery_selection.h"

#include "text/kz2tote_service.h"
#include "utils/clock.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace maralen {
namespace {

// The title is both the text of the shelf and the key by which the other functions find it.
struct Shelf {
  QString title;
  QStringList aliases;
  QStringList fixedIds;
};

// The order matters: sectionFor answers with the first shelf that fits, and previewBooks fills the
// shelves in this order.
const QList<Shelf>& shelves() {
  static const QList<Shelf> list = {
      {QStringLiteral("Тұлғалық даму"),
       {QStringLiteral("Тұлғалық даму"), QStringLiteral("Жеке даму"), QStringLiteral("Өзін-өзі дамыту")},
       {}},
      {QStringLiteral("Қазақ әдебиеті"),
       {QStringLiteral("Қазақ әдебиеті"), QStringLiteral("Қазақ классикасы"), QStringLiteral("Казахская литература")},
       {QStringLiteral("kazakh-classics"), QStringLiteral("cat-proza"), QStringLiteral("cat-poeziya"),
        QStringLiteral("cat-folklor"), QStringLiteral("cat-dramaturgiya")}},
      {QStringLiteral("Әлем әдебиеті"),
       {QStringLiteral("Әлем әдебиеті"), QStringLiteral("Шетел әдебиеті"), QStringLiteral("Мировая литература"),
        QStringLiteral("Literature")},
       {}},
  };
  return list;
}

// Null for a title that is no shelf. The pointer stays valid because the list is static and never
// changes.
const Shelf* shelfOf(const QString& title) {
  for (const Shelf& shelf : shelves())
    if (shelf.title == title) return &shelf;
  return nullptr;
}

// Each alias normalised, and its tote form normalised the same way.
const QHash<QString, QSet<QString>>& normalizedAliases() {
  // Built on first use and then kept, so the aliases are normalised and converted once and not for
  // each book compared.
  static const QHash<QString, QSet<QString>> table = [] {
    QHash<QString, QSet<QString>> out;
    for (const Shelf& shelf : shelves()) {
      QSet<QString>& set = out[shelf.title];
      for (const QString& alias : shelf.aliases) {
        set.insert(HomeDiscoverySelection::normalizeName(alias));
        set.insert(HomeDiscoverySelection::normalizeName(Kz2ToteService::kz2tote(alias)));
      }
    }
    return out;
  }();
  return table;
}

// Stands in for a fixed id that has no record in the given categories, so books filed under that
// id still find their shelf.
BookCategory placeholder(const QString& id, const QString& title) {
  BookCategory category;
  category.id = id;
  category.name = title;
  category.icon = QString();
  category.color = QString();
  category.displayOrder = 0;
  category.isActive = true;
  const QDateTime start(QDate(2000, 1, 1), QTime(0, 0), Clock::current().timeZone());
  // Milliseconds times 1000 are microseconds: midnight of 1 January 2000 in UTC is 946684800000 ms
  // and is stored as 946684800000000. The date is fixed, so repeated calls in one time zone give
  // the same value.
  category.createdAt = RecordDateTime{start.toMSecsSinceEpoch() * 1000, false};
  category.updatedAt = 0;
  category.deleted = false;
  return category;
}

// The standard 32-bit FNV start value. It is larger than 31 bits; the mask in fnvStep brings it
// into range with the first unit.
constexpr quint32 kFnvBasis = 2166136261u;

// The 31-bit FNV-1a from `h` on over the text's UTF-16 code units.
quint32 fnvStep(quint32 h, QStringView text) {
  // The product wraps in unsigned arithmetic, and the mask keeps the result between 0 and
  // 2147483647. Whole 16-bit units go in, not bytes, so Cyrillic text hashes differently than a
  // bytewise FNV-1a over UTF-8 would.
  for (const QChar c : text) h = ((h ^ quint32(c.unicode())) * 16777619u) & 0x7FFFFFFFu;
  return h;
}

// Turns one part of the daily order and moves the items shown before to
// its back.
// The pool turned by `turn` with the ids shown before moved behind the
// others (each group keeping its order), cut to its first `limit`: only the
// part that can be returned is turned and looked up.
void rotatePool(QList<qsizetype>& part, const QStringList& ids, qint64 turn, const QSet<QString>& previous,
                qsizetype limit) {
  // With part [4, 7, 9, 2] and turn 6 the offset is 2, which gives 9, 2, 4, 7. If the id at 9 was
  // shown before, limit 4 yields 2, 4, 7, 9 and limit 3 yields 2, 4, 7.
  const qint64 length = part.size();
  if (length == 0 || limit <= 0) {
    part.clear();
    return;
  }
  // The remainder of a negative number is negative in C++, so the length is added and the
  // remainder taken again: turn -1 with length 5 gives offset 4.
  const qint64 offset = ((turn % length) + length) % length;
  QList<qsizetype> fresh;
  QList<qsizetype> seen;
  fresh.reserve(std::min<qsizetype>(limit, part.size()));
  // Stops once enough fresh items are found, since none of those seen before can then get in.
  for (qint64 i = 0; i < length && fresh.size() < limit; ++i) {
    const qsizetype index = part[qsizetype((offset + i) % length)];
    if (!previous.isEmpty() && previous.contains(ids[index])) {
      if (seen.size() < limit) seen << index;
    } else {
      fresh << index;
    }
  }
  // Items shown before fill only the places the fresh ones left open, so a small pool repeats
  // itself rather than coming up short.
  fresh.append(seen.first(std::min(seen.size(), limit - fresh.size())));
  part = std::move(fresh);
}

}  // namespace

const QStringList& HomeDiscoverySelection::shelfTitles() {
  static const QStringList titles = [] {
    QStringList out;
    for (const Shelf& shelf : shelves()) out << shelf.title;
    return out;
  }();
  return titles;
}

// Returns a reference, so the empty answer has to be a static list that outlives the call.
const QStringList& HomeDiscoverySelection::fixedAliasIds(const QString& title) {
  static const QStringList none;
  const Shelf* shelf = shelfOf(title);
  return shelf ? shelf->fixedIds : none;
}

// A separator is only remembered and written as one space before the next ordinary character. Runs
// shrink to one space and those at either end vanish: " Өзін-өзі__дамыту " becomes "өзін өзі
// дамыту".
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

// A shelf title is compared through its aliases alone. Any other title has to equal the name
// itself, directly or in its tote form.
bool HomeDiscoverySelection::matchesCategory(const QString& title, const QString& categoryName) {
  const QString name = normalizeName(categoryName);
  if (shelfOf(title)) return normalizedAliases().value(title).contains(name);
  return name == normalizeName(title) || name == normalizeName(Kz2ToteService::kz2tote(title));
}

// Matching records come first in their given order, then placeholders for fixed ids without a
// record. Inactive categories are kept; only deleted ones are left out.
QList<BookCategory> HomeDiscoverySelection::categoriesFor(const QString& title, const QList<BookCategory>& categories) {
  QList<BookCategory> out;
  const Shelf* shelf = shelfOf(title);
  if (!shelf) return out;
  for (const BookCategory& category : categories)
    if (!category.deleted && (matchesCategory(title, category.name) || shelf->fixedIds.contains(category.id)))
      out << category;
  for (const QString& id : shelf->fixedIds) {
    // A deleted record still counts as known, so its category is not brought back as a
    // placeholder.
    const bool known = std::any_of(categories.begin(), categories.end(),
                                   [&](const BookCategory& category) { return category.id == id; });
    if (!known) out << placeholder(id, shelf->title);
  }
  return out;
}

// Goes shelf by shelf and tests the name, then the id, before moving on. An earlier shelf that
// fits by id therefore wins over a later one that fits by name.
std::optional<QString> HomeDiscoverySelection::sectionFor(const QList<BookCategory>& categories,
                                                          const std::optional<QString>& categoryId,
                                                          const std::optional<QString>& categoryName) {
  for (const QString& title : shelfTitles()) {
    if (categoryName && matchesCategory(title, *categoryName)) return title;
    if (!categoryId) continue;
    for (const BookCategory& category : categoriesFor(title, categories))
      if (category.id == *categoryId) return title;
  }
  return std::nullopt;
}

// A book gets in by its category id or by the name in its own category record, so one with an
// unknown id can still match. The books keep their given order.
QList<BookModel> HomeDiscoverySelection::poolFor(const QString& title, const QList<BookModel>& books,
                                                 const QList<BookCategory>& categories) {
  QList<BookModel> out;
  if (!shelfOf(title)) return out;
  QSet<QString> ids;
  for (const BookCategory& category : categoriesFor(title, categories)) ids.insert(category.id);
  for (const BookModel& book : books) {
    if (!book.isActive || book.deleted) continue;
    const bool byId = book.categoryId && ids.contains(*book.categoryId);
    if (byId || matchesCategory(title, book.category ? book.category->name : QString())) out << book;
  }
  return out;
}

QList<BookModel> HomeDiscoverySelection::previewBooks(const QList<BookModel>& books,
                                                      const QList<BookCategory>& categories, int limit) {
  if (limit < 1) return {};
  // Limit 10 gives 3 per shelf, limit 60 is held at 12, and limit 2 is raised from 0 to 1 so that
  // no shelf is passed over.
  const int perShelf = std::clamp(limit / 3, 1, 12);
  QStringList order;
  QHash<QString, BookModel> byId;
  // A book that fits several shelves keeps its first place and takes one slot; a later record with
  // the same id replaces its data.
  auto put = [&](const BookModel& book) {
    if (!byId.contains(book.id)) order << book.id;
    byId.insert(book.id, book);
  };
  for (const QString& title : shelfTitles()) {
    const QList<BookModel> pool = poolFor(title, books, categories);
    for (qsizetype i = 0; i < pool.size() && i < perShelf; ++i) put(pool[i]);
  }
  // Fills what the shelves left open with other visible books: at limit 10 three full shelves
  // without shared books give 9, and one more is added here.
  for (const BookModel& book : books) {
    if (order.size() >= limit) break;
    if (book.isActive && !book.deleted && !byId.contains(book.id)) put(book);
  }
  QList<BookModel> out;
  // Cuts again, as the minimum of one per shelf can exceed a small limit: at limit 2 three shelves
  // may give three books.
  for (qsizetype i = 0; i < order.size() && i < limit; ++i) out << byId.value(order[i]);
  return out;
}

// Books without a usable cover are dropped unless a fallback with the same id passes the check. If
// the fallbacks repeat an id, the last one counts.
QList<BookModel> HomeDiscoverySelection::coverReadyBooks(const QList<BookModel>& books,
                                                         const std::function<bool(const BookModel&)>& coverCheck,
                                                         const QList<BookModel>& fallbackBooks) {
  QHash<QString, BookModel> fallbacks;
  for (const BookModel& book : fallbackBooks) fallbacks.insert(book.id, book);
  QList<BookModel> out;
  for (const BookModel& book : books) {
    if (!book.isActive || book.deleted) continue;
    if (coverCheck(book)) {
      out << book;
      continue;
    }
    const auto it = fallbacks.constFind(book.id);
    if (it == fallbacks.constEnd() || !coverCheck(*it)) continue;
    // A copy of the current book that borrows only the cover fields the fallback has set; title,
    // category and the rest stay those of the current record.
    BookModel ready = book;
    if (it->thumbnailUrl) ready.thumbnailUrl = it->thumbnailUrl;
    if (it->coverUrl) ready.coverUrl = it->coverUrl;
    if (it->localCoverPath) ready.localCoverPath = it->localCoverPath;
    out << ready;
  }
  return out;
}

// Without leading zeros, as in "2024-3-5". The text is part of the daily hash, so another format
// would change every day's order.
QString HomeDiscoverySelection::dayKey(const QDateTime& time) {
  const QDate date = time.date();
  return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

// Splits the day into eight slots from 0 to 7: 14:30 on 5 March 2024 gives "2024-3-5-4".
QString HomeDiscoverySelection::slotKey(const QDateTime& time) {
  return dayKey(time) + u'-' + QString::number(time.time().hour() / 3);
}

QList<BookModel> HomeDiscoverySelection::select(const QList<BookModel>& books, const QDateTime& now, int count,
                                                const QStringList& preferredIds, const QStringList& previousIds,
                                                int rotation) {
  // selectById takes the previous ids before the preferred ones, the reverse of select. Both are
  // string lists, so the compiler would not notice a swap.
  return selectById(
      books, now, count, [](const BookModel& book) { return book.id; }, previousIds, preferredIds, rotation);
}

QList<qsizetype> HomeDiscoverySelection::dailyOrder(const QStringList& ids, const QDateTime& now, int count,
                                                    const QStringList& previousIds, const QStringList& preferredIds,
                                                    int rotation) {
  if (ids.isEmpty() || count <= 0) return {};
  QHash<QString, qsizetype> preferredAt;
  preferredAt.reserve(preferredIds.size());
  // For an id listed twice the later position counts, because insert overwrites.
  for (qsizetype i = 0; i < preferredIds.size(); ++i) preferredAt.insert(preferredIds[i], i);

  QList<std::pair<qsizetype, qsizetype>> preferred;  // (position, index)
  QList<std::pair<qint64, qsizetype>> rest;          // (hash, index)
  rest.reserve(ids.size());
  // The hash runs over the units in order, so the day's prefix is hashed
  // once and each id continues from there.
  const quint32 dayState = fnvStep(kFnvBasis, dayKey(now) + u':');
  for (qsizetype i = 0; i < ids.size(); ++i) {
    if (const auto it = preferredAt.constFind(ids[i]); it != preferredAt.constEnd())
      preferred.append({*it, i});
    else
      rest.append({qint64(fnvStep(dayState, ids[i])), i});
  }
  // Sorts by position in the preferred list, then by index, so repeated ids also come out in a
  // fixed order.
  std::sort(preferred.begin(), preferred.end());
  // Equal hashes are settled by the id, so the order does not depend on the order of the input.
  std::sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return ids[a.second] < ids[b.second];
  });

  // Each slot moves on by a full page: with count 6 and rotation 0, 14:00 is slot 4 and turns by
  // 24, so a pool of 50 starts at its 25th entry.
  const qint64 turn = qint64(rotation) + qint64(now.time().hour() / 3) * qint64(count);
  const QSet<QString> previous(previousIds.begin(), previousIds.end());
  QList<qsizetype> first;
  for (const auto& [position, index] : preferred) first << index;
  QList<qsizetype> second;
  for (const auto& [hash, index] : rest) second << index;
  // Preferred items are turned and cut first, because the others get only the places left. Items
  // shown before move back within their own group, so a preferred one still stands ahead of all
  // the rest.
  rotatePool(first, ids, turn, previous, count);
  rotatePool(second, ids, turn, previous, count - first.size());
  first.append(second);
  return first;
}

// Empty text gives the start value 2166136261 unmasked; any other text stays within 31 bits.
// dailyOrder's hash for an id equals this one for the day key, a colon and the id joined together.
qint64 HomeDiscoverySelection::stableHash(const QString& text) {
  if (text.isEmpty()) return kFnvBasis;
  return qint64(fnvStep(kFnvBasis, text));
}

}  // namespace maralen
