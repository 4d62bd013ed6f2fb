/*
 * Keeps the home page and the bookshelf readable without the network, as JSON texts in the
 * preference store backed by built-in files. Reads pass through loadSnapshotMap, which tries both
 * sources in a chosen order and hands out shared, unchanging JSON. A save loads that object,
 * replaces the fields it was given and stores the result; saves of one kind run one after another
 * in a chain. The bootstrap seeds missing texts through the same chains, then fills the local book
 * database. Caches, chains and the article index live in Core, which running coroutines share.
 */
#include "services/offline_snapshot_service.h"

#include "models/record_date_lenient.h"
#include "models/record_values.h"
#include "services/book_local_db.h"
#include "services/home_discovery_selection.h"
#include "storage/prefs_store.h"
#include "storage/storage_worker.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/asset_path.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace maralen {

// The raw text last read or written under a snapshot key and the object
// decoded from it, so that an unchanged text is not decoded twice.
struct DecodeCache {
  // Both members are replaced together, so `object` holds what `raw` decodes to. Replacing one
  // alone would make a later read serve the wrong object.
  QString raw;
  std::shared_ptr<const Json> object;
};

// Coroutines hold this state by shared pointer, so a save under way can finish after the service
// is gone. Worker jobs do not touch it: they get copies or shared constant JSON, which is why
// there is no lock.
struct OfflineSnapshotService::Core {
  // The chains begin as completed; otherwise the first save of either kind would wait for a step
  // that does not exist.
  Core() {
    homeChain.complete();
    bookshelfChain.complete();
  }
  // The completion of the last queued save of each kind.
  Completion<void> homeChain;
  Completion<void> bookshelfChain;
  DecodeCache home;
  DecodeCache bookshelf;
  // Article id to raw entry of the full home snapshot; built on first use.
  std::shared_ptr<const QHash<QString, Json>> articleIndex;
  // Raised whenever the index is dropped. loadHomeArticleRawIndex notes it before its await and
  // keeps its result only if the number is still the same.
  quint64 articleIndexGeneration = 0;
  // Answers by asset path, misses included, so that one save after another does not open the same
  // cover files again.
  QHash<QString, bool> assetExists;
  // Empty until the first bootstrap call; later callers wait on the same completion.
  std::optional<Completion<void>> bootstrap;
};

namespace {

using CorePtr = std::shared_ptr<OfflineSnapshotService::Core>;
using JsonPtr = std::shared_ptr<const Json>;

// The context's slot that owns the service. It stays empty until instance() is called, and
// madeService relies on that to tell whether a service was made.
struct Instance {
  std::unique_ptr<OfflineSnapshotService> service;
};

// Built-in assets are a few hundred kilobytes; anything much larger is not
// ours.
constexpr qint64 kMaxAssetBytes = 8 * 1024 * 1024;
// Bounds the candidates, not the result: those without an offline cover still drop out, and
// kSnapshotBooks limits what is kept.
constexpr int kPreviewSelectionLimit = 180;
// Instants beyond this many milliseconds from the epoch cannot be
// represented; such a date counts as the epoch.
constexpr qint64 kMaxInstantMs = 8'640'000'000'000'000;
// Numbers up to this one count as seconds, larger ones as milliseconds: 1700000000 is multiplied
// by 1000, while 1700000000000 is taken as it stands.
constexpr qint64 kSecondsLimit = 10'000'000'000;

// The order carries meaning: saveHome pairs its rows with these names by index, and the article
// index lets an earlier row win when two entries are equally good.
constexpr std::array<std::string_view, 4> kArticleRows = {"articles", "authorArticles", "storyArticles",
                                                          "currentAffairsArticles"};
// Names are in lower case because homePreviewMap lowers a field's name before comparing. A capital
// letter here would keep the entry from matching.
constexpr std::array<const char*, 4> kBookPreviewDropped = {"imagepaths", "imagepathsstring", "userbooks",
                                                            "description"};
constexpr std::array<const char*, 6> kArticlePreviewDropped = {"contentjson", "content_json", "content",
                                                               "body",        "contenttags",  "content_tags"};
// firstContent tries these in order, so contentJson goes before the other spellings.
constexpr std::array<std::string_view, 7> kContentKeys = {"contentJson", "ContentJson", "content_json", "content",
                                                          "Content",     "body",        "Body"};
// rawSortDate takes the latest date among these, so their order has no effect.
constexpr std::array<std::string_view, 9> kSortDateKeys = {"updatedAt",   "updatedAtUtc", "modifiedAt",
                                                           "publishedAt", "publishDate",  "createdAt",
                                                           "creatTime",   "createTime",   "lastDownloadDate"};
constexpr std::array<const char*, 4> kCoverExtensions = {".png", ".jpg", ".jpeg", ".webp"};

void logLine(const QString& text) {
  qDebug().noquote() << QStringLiteral("[OfflineSnapshot] ") + text;
}

QString describe(std::exception_ptr error) {
  return describeException(std::move(error));
}

QString nowIso() {
  return Clock::current().nowUtc().toString(Qt::ISODateWithMs);
}

// --- Parsing ---------------------------------------------------------------

template <typename Record, typename Reader>
QList<Record> parseList(const Json& object, std::string_view key, Reader read) {
  QList<Record> out;
  if (!object.is_object()) return out;
  const auto it = object.find(key);
  // A missing key and a value of another type both read as an empty list, so a snapshot lacking
  // one field still loads.
  if (it == object.end() || !it->is_array()) return out;
  out.reserve(qsizetype(it->size()));
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    try {
      out << read(item);
    } catch (const std::exception&) {
      // One bad record does not cost the others.
    }
  }
  return out;
}

BookModel readBook(const Json& item) {
  return BookModel::fromJson(item, RecordOrigin::Snapshot);
}
BookCategory readCategory(const Json& item) {
  return BookCategory::fromJson(item, RecordOrigin::Snapshot);
}
ArticleModel readArticle(const Json& item) {
  return ArticleModel::fromJson(item);
}
BannerItem readBanner(const Json& item) {
  return BannerItem::fromJson(item);
}
ContinueReadingItem readContinueReading(const Json& item) {
  return ContinueReadingItem::fromJson(item);
}

QList<BookModel> parseBooks(const Json& object) {
  return parseList<BookModel>(object, "books", readBook);
}

QList<BookCategory> parseCategories(const Json& object) {
  return parseList<BookCategory>(object, "categories", readCategory);
}

QList<ArticleModel> parseArticles(const Json& object, std::string_view key) {
  return parseList<ArticleModel>(object, key, readArticle);
}

QStringList parseStringList(const Json& object, std::string_view key) {
  QStringList out;
  if (!object.is_object()) return out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  // An item without a text form becomes an empty string, which dedupeStringList then drops.
  for (const Json& item : *it) out << record_values::textForm(item).value_or(QString());
  return OfflineSnapshotService::dedupeStringList(out);
}

// Rebuilds the instant from epoch milliseconds in UTC, whatever zone the text used. Missing, blank
// or unreadable text gives none, not the epoch.
std::optional<QDateTime> parseGeneratedAt(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::optional<QString> text = record_values::trimmedText(record_values::member(object, "generatedAt"));
  if (!text) return std::nullopt;
  const std::optional<RecordDateTime> at = RecordDateTime::parseIso(*text);
  if (!at) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(at->millisSinceEpoch(), QTimeZone::utc());
}

template <typename Record>
Json jsonList(const QList<Record>& records, qsizetype limit = std::numeric_limits<qsizetype>::max()) {
  Json list = Json::array();
  for (qsizetype i = 0; i < records.size() && i < limit; ++i) list.push_back(records.at(i).toJson());
  return list;
}

Json stringList(const QStringList& list) {
  Json out = Json::array();
  for (const QString& item : OfflineSnapshotService::dedupeStringList(list)) out.push_back(toStd(item));
  return out;
}

// Merging, limiting and indexing compare ids in this trimmed form. Empty means the entry has no
// usable id, and those callers skip it.
QString idOf(const Json& object) {
  const Json* id = record_values::member(object, "id");
  return id ? record_values::textForm(*id).value_or(QString()).trimmed() : QString();
}

bool blankText(const Json* value) {
  return !record_values::trimmedText(value).has_value();
}

// The first key that is found decides, and the later ones are not read. Both the content test and
// the merge depend on picking the same value here.
const Json* firstContent(const Json& object) {
  for (std::string_view key : kContentKeys)
    if (const Json* value = record_values::member(object, key)) return value;
  return nullptr;
}

// --- Dates -----------------------------------------------------------------

// Milliseconds of a number by the seconds rule; the epoch out of range.
qint64 millisOfNumber(qint64 value) {
  if (value <= kSecondsLimit) {
    // The bounds are tested before multiplying, so the product cannot overflow: -9000000000000
    // seconds lies below the limit of -8640000000000 and gives 0.
    if (value < -kMaxInstantMs / 1000 || value > kMaxInstantMs / 1000) return 0;
    return value * 1000;
  }
  return value > kMaxInstantMs ? 0 : value;
}

// Tries an integer, a float, decimal text and date text in that order. What cannot be read gives
// 0, which adds nothing to the maximum that rawSortDate builds.
qint64 parseSortDate(const Json* value) {
  if (!value) return 0;
  if (const std::optional<qint64> integer = record_values::integerOf(*value)) return millisOfNumber(*integer);
  if (value->is_number_unsigned()) return 0;  // beyond 64 signed bits
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    // Tested while still a double, since converting a NaN or a value beyond 64 bits to an integer
    // is undefined.
    if (!std::isfinite(truncated) || std::fabs(truncated) > double(kMaxInstantMs)) return 0;
    return millisOfNumber(qint64(truncated));
  }
  const QString text = record_values::textForm(*value).value_or(QString()).trimmed();
  if (text.isEmpty()) return 0;
  // Digits follow the same seconds rule as JSON numbers, so "1700000000" and 1700000000 sort
  // alike. The date parser sees only what is not a plain number.
  if (const std::optional<qint64> integer = record_values::parseDecimal(text)) return millisOfNumber(*integer);
  const std::optional<RecordDateTime> at = parseLenientDateTime(text);
  if (!at) return 0;
  const qint64 ms = at->millisSinceEpoch();
  return (ms > kMaxInstantMs || ms < -kMaxInstantMs) ? 0 : ms;
}

// Dates at or before the epoch count as undated, so such books share the value 0 and sort behind
// the dated ones.
qint64 bookSortDate(const BookModel& book) {
  const qint64 ms = book.createdDateMillis();
  return ms < 1 ? 0 : ms;
}

// --- Books -----------------------------------------------------------------

QList<BookModel> limitBooksForPreview(const QList<BookModel>& books, qsizetype limit) {
  if (limit < 1) return {};
  // Pointers are sorted instead of books, so only the books that are kept get copied. They stay
  // valid because `books` does not change here.
  QList<std::pair<qint64, const BookModel*>> dated;
  dated.reserve(books.size());
  for (const BookModel& book : books)
    if (!book.id.trimmed().isEmpty()) dated.append({bookSortDate(book), &book});
  // Stability keeps the given order among equal dates, so undated books remain as the caller
  // ranked them.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<BookModel> out;
  QSet<QString> taken;
  for (const auto& [date, book] : dated) {
    Q_UNUSED(date);
    const QString id = book->id.trimmed();
    // Duplicates fall out after the sort, so the newest entry of an id survives: with dates 5 and
    // 9 under one id, 9 is kept.
    if (taken.contains(id)) continue;
    taken.insert(id);
    out << *book;
    if (out.size() >= limit) break;
  }
  return out;
}

// --- Files -----------------------------------------------------------------

QByteArray readAssetBytes(const QString& file) {
  QFile asset(file);
  if (!asset.open(QIODevice::ReadOnly)) throw AppError(QStringLiteral("cannot read: %1").arg(asset.errorString()));
  // The size is checked before anything is read, so an oversized file is not loaded into memory
  // first.
  if (asset.size() > kMaxAssetBytes) throw FormatError(QStringLiteral("larger than a snapshot may be"));
  return asset.readAll();
}

// The asset's text, read on a worker; raises when it cannot be read.
QCoro::Task<QString> readAssetText(QString assetPath) {
  // Resolved before the job starts: a worker may have no application context, and the folder
  // override kept by the service would then be missed.
  const std::optional<QString> file = OfflineSnapshotService::assetFile(assetPath);
  if (!file) throw AppError(QStringLiteral("no such built-in asset"));
  const QString path = *file;
  auto reading = runOnWorker<QString>(nullptr, [path] { return QString::fromUtf8(readAssetBytes(path)); });
  QString text = co_await reading;
  co_return text;
}

// Only the two full snapshots have a cache entry. The home preview key gives null, so callers must
// expect that.
DecodeCache* cacheFor(const CorePtr& core, const QString& key) {
  if (key == QLatin1String(OfflineSnapshotService::kHomeSnapshotKey)) return &core->home;
  if (key == QLatin1String(OfflineSnapshotService::kBookshelfSnapshotKey)) return &core->bookshelf;
  return nullptr;
}

// The number goes up even when there is no index, because one may be under construction from the
// old snapshot.
void dropArticleIndex(const CorePtr& core) {
  core->articleIndex.reset();
  ++core->articleIndexGeneration;
}

// The object of `text`: the cached one when the cache holds the same text,
// else decoded. Short texts in place, long ones on a worker, where comparing
// them with the cached text happens too.
QCoro::Task<JsonPtr> decodeText(QString text, DecodeCache cached) {
  // The cache entry is held by value, which is cheap since both members share their storage. A
  // save that replaces the entry meanwhile cannot disturb the comparison on the worker.
  auto decode = [text, cached] {
    if (cached.object && cached.raw == text) return cached.object;
    return std::make_shared<const Json>(OfflineSnapshotService::decodeSnapshot(text));
  };
  if (text.size() <= OfflineSnapshotService::kInlineDecodeLimit) co_return decode();
  auto decoding = runOnWorker<JsonPtr>(nullptr, decode);
  JsonPtr object = co_await decoding;
  co_return object;
}

// Gives null for a missing, blank or undecodable text and lets no exception out, so that
// loadSnapshotMap can go on to its other source. Failures are logged; a missing text is not one.
QCoro::Task<JsonPtr> readRuntimeSnapshot(CorePtr core, QString key) {
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    const std::optional<QString> text = prefs.getString(key);
    DecodeCache* cache = cacheFor(core, key);
    // A view: trimming a long text would copy all of it.
    if (!text || QStringView(*text).trimmed().isEmpty()) {
      // The entry would otherwise keep the object of a text that is no longer stored.
      if (cache) *cache = {};
      co_return JsonPtr();
    }
    // isSharedWith compares storage and not characters, so a hit costs the same for a long text.
    // An equal text in other storage is recognised later, in decodeText.
    if (cache && cache->object && cache->raw.isSharedWith(*text)) co_return cache->object;
    const DecodeCache cached = cache ? *cache : DecodeCache{};
    auto decoding = decodeText(*text, cached);
    JsonPtr object = co_await decoding;
    // A save may have landed during the decoding, in which case this puts the older pair back.
    // That costs one more decoding and nothing else: the next read finds a different text and does
    // not use the object.
    if (DecodeCache* again = cacheFor(core, key)) *again = {*text, object};
    co_return object;
  } catch (...) {
    logLine(QStringLiteral("%1 cannot be read: %2").arg(key, describe(std::current_exception())));
  }
  co_return JsonPtr();
}

// Reading, converting and decoding share one worker job, so the text does not pass through the
// calling thread. A missing or damaged file is logged and gives null.
QCoro::Task<JsonPtr> readBundledSnapshot(QString assetPath) {
  try {
    const std::optional<QString> file = OfflineSnapshotService::assetFile(assetPath);
    if (!file) throw AppError(QStringLiteral("no such built-in asset"));
    const QString path = *file;
    auto reading = runOnWorker<JsonPtr>(nullptr, [path] {
      return std::make_shared<const Json>(
          OfflineSnapshotService::decodeSnapshot(QString::fromUtf8(readAssetBytes(path))));
    });
    JsonPtr object = co_await reading;
    co_return object;
  } catch (...) {
    logLine(QStringLiteral("%1 cannot be read: %2").arg(assetPath, describe(std::current_exception())));
  }
  co_return JsonPtr();
}

// The stored object, else the built-in one (the other way round with
// `preferBundledAsset`); null when neither reads. Shared and never changed:
// callers copy before they change it.
QCoro::Task<JsonPtr> loadSnapshotMap(CorePtr core, QString assetPath, QString key, bool preferBundledAsset) {
  for (int turn = 0; turn < 2; ++turn) {
    // Turn 0 takes the preferred source and turn 1 the other. With preferBundledAsset false, turn
    // 0 compares true with false and reads the stored text; turn 1 compares false with false and
    // reads the built-in file.
    const bool bundled = (turn == 0) == preferBundledAsset;
    JsonPtr object;
    if (bundled) {
      auto reading = readBundledSnapshot(assetPath);
      object = co_await reading;
    } else {
      auto reading = readRuntimeSnapshot(core, key);
      object = co_await reading;
    }
    if (object) co_return object;
  }
  co_return JsonPtr();
}

// Opens the file instead of asking whether it exists, so an unreadable or empty picture does not
// count. One book can ask for six paths, which is why the answers are remembered.
bool assetExists(const CorePtr& core, const QString& assetPath) {
  if (const auto it = core->assetExists.constFind(assetPath); it != core->assetExists.constEnd()) return *it;
  bool exists = false;
  if (const std::optional<QString> file = OfflineSnapshotService::assetFile(assetPath)) {
    QFile asset(*file);
    exists = asset.open(QIODevice::ReadOnly) && asset.size() > 0;
  }
  core->assetExists.insert(assetPath, exists);
  return exists;
}

// A copy of the book whose cover shows without the network, or none.
std::optional<BookModel> normalizeBookForReadyPreview(const CorePtr& core, const BookModel& book) {
  const QString id = book.id.trimmed();
  if (id.isEmpty()) return std::nullopt;
  // A book with a local cover path goes out unchanged; whether that file is there is not checked
  // here.
  if (book.localCoverPath && !book.localCoverPath->trimmed().isEmpty()) return book;
  QStringList candidates = {book.thumbnailUrl.value_or(QString()).trimmed(),
                            book.coverUrl.value_or(QString()).trimmed()};
  for (const char* extension : kCoverExtensions)
    candidates << builtInAssetFile(QString::fromLatin1(OfflineSnapshotService::kBookCoverFolder), id,
                                   QString::fromLatin1(extension));
  // The book's own addresses come first, then a file named after its id with each extension in
  // turn. A network address fails the prefix test and the next candidate is tried.
  for (const QString& candidate : candidates) {
    if (!candidate.startsWith(u"assets/") || !assetExists(core, candidate)) continue;
    BookModel ready = book;
    // Both addresses get the file that was found, so neither picture needs the network.
    ready.thumbnailUrl = candidate;
    ready.coverUrl = candidate;
    return ready;
  }
  return std::nullopt;
}

// Builds a snapshot's book list. The given books are sorted, stripped of duplicates and passed
// through the home selection, and those with an offline cover are taken until kSnapshotBooks is
// reached. A selected book without such a cover can be replaced by its stored entry, and the
// remaining places are filled from the stored books in their order.
Json prepareBooksForPreview(const CorePtr& core, const QList<BookCategory>& categories, const Json& storedObject,
                            const QList<BookModel>& given) {
  const QList<BookModel> limited = limitBooksForPreview(given, given.size());
  const QList<BookModel> selection = HomeDiscoverySelection::previewBooks(limited, categories, kPreviewSelectionLimit);
  const QList<BookModel> stored = parseBooks(storedObject);
  QHash<QString, qsizetype> storedById;
  // insert replaces, so the last of several stored entries with one id is the one looked up.
  for (qsizetype i = 0; i < stored.size(); ++i) storedById.insert(stored.at(i).id.trimmed(), i);

  Json out = Json::array();
  QSet<QString> added;
  // An id is marked as added only once a ready form exists. Marking it earlier would shut out the
  // stored entry of a selected book that has no offline cover.
  auto addIfReady = [&](const BookModel* book) {
    if (!book) return;
    const std::optional<BookModel> ready = normalizeBookForReadyPreview(core, *book);
    if (!ready) return;
    const QString id = ready->id.trimmed();
    if (added.contains(id)) return;
    added.insert(id);
    out.push_back(ready->toJson());
  };
  const auto full = [&out] { return out.size() >= size_t(OfflineSnapshotService::kSnapshotBooks); };
  for (const BookModel& book : selection) {
    if (full()) break;
    addIfReady(&book);
    // Checked again because the selected book may just have taken the last place.
    if (full()) break;
    const auto it = storedById.constFind(book.id.trimmed());
    if (it != storedById.constEnd()) addIfReady(&stored.at(*it));
  }
  for (const BookModel& book : stored) {
    if (full()) break;
    addIfReady(&book);
  }
  return out;
}

// --- Saves -------------------------------------------------------------------

struct EncodedHome {
  // The worker hands the object back with both texts, so the cache can be filled with the object
  // that belongs to `full` without decoding it again.
  std::shared_ptr<const Json> object;
  QString full;
  QString preview;
};

// Loads the current object, replaces the given fields, then stores the full snapshot and the
// preview made from it. It must run as a step of homeChain: it awaits between loading and storing,
// and another save in that gap would have its fields overwritten from the older base.
QCoro::Task<void> saveHome(CorePtr core, HomeSnapshotUpdate update) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  auto loading = loadSnapshotMap(core, QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotAssetPath),
                                 QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey), false);
  JsonPtr base = co_await loading;
  // With neither source readable the save starts from an empty object instead of failing.
  if (!base || !base->is_object()) base = std::make_shared<const Json>(Json::object());
  co_await yieldToEventLoop();

  // The small lists become JSON here; the article rows, which carry the
  // bodies, are merged and everything is encoded on a worker.
  std::optional<Json> banners, categories, books, continueReading, bookIds, articleIds;
  if (update.banners) banners = jsonList(*update.banners);
  if (update.categories) categories = jsonList(*update.categories);
  if (update.books) {
    // Choosing books needs categories even when the update brings none; the stored ones then
    // serve.
    const Json categoryHolder =
        categories ? Json{{"categories", *categories}} : Json{{"categories", base->value("categories", Json())}};
    books = prepareBooksForPreview(core, parseCategories(categoryHolder), *base, *update.books);
    co_await yieldToEventLoop();
  }
  if (update.continueReading)
    continueReading = jsonList(*update.continueReading, OfflineSnapshotService::kContinueReadingItems);
  if (update.recommendedBookIds) bookIds = stringList(*update.recommendedBookIds);
  if (update.recommendedArticleIds) articleIds = stringList(*update.recommendedArticleIds);
  // The order must match kArticleRows, whose names the job pairs with these by index. A row
  // without a value leaves the stored row alone, while an empty list is still merged with it.
  const std::array<std::optional<QList<ArticleModel>>, 4> rows = {
      std::move(update.articles), std::move(update.authorArticles), std::move(update.storyArticles),
      std::move(update.currentAffairsArticles)};
  const QString generatedAt = nowIso();

  std::function<EncodedHome()> job = [base, banners, categories, books, continueReading, bookIds, articleIds, rows,
                                      generatedAt] {
    // `base` may also be the cached object that readers hold, so the job changes a copy.
    auto object = std::make_shared<Json>(*base);
    Json& o = *object;
    // A version already present is kept; 1 is written only where there is none.
    if (!o.contains("schemaVersion")) o["schemaVersion"] = 1;
    o["generatedAt"] = toStd(generatedAt);
    if (banners) o["banners"] = *banners;
    if (categories) o["categories"] = *categories;
    if (books) o["books"] = *books;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i]) continue;
      const std::string key(kArticleRows[i]);
      const Json stored = o.value(key, Json());
      // Merging comes before limiting, so stored articles compete by date with the fresh ones for
      // the kRowArticles places.
      o[key] = OfflineSnapshotService::limitRawArticlesForPreview(
          OfflineSnapshotService::mergeHomeArticles(stored, *rows[i]));
    }
    if (continueReading) o["continueReading"] = *continueReading;
    if (bookIds) o["recommendedBookIds"] = *bookIds;
    if (articleIds) o["recommendedArticleIds"] = *articleIds;
    EncodedHome out;
    out.full = QString::fromUtf8(dumpJson(o));
    out.preview = QString::fromUtf8(dumpJson(OfflineSnapshotService::homePreviewMap(o)));
    out.object = std::move(object);
    return out;
  };
  auto encoding = runOnWorker<EncodedHome>(StorageWorker::pool(), std::move(job));
  const EncodedHome encoded = co_await encoding;

  auto writeFull = prefs.setString(QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey), encoded.full);
  if (!co_await writeFull) throw AppError(QStringLiteral("the home snapshot was not stored"));
  // Cache and index change only after the store has accepted the text, so a refused write leaves
  // them in step with what is stored.
  core->home = {encoded.full, encoded.object};
  dropArticleIndex(core);
  // Written second: if this write is refused, the full snapshot is already stored and cached, and
  // the error ends up in chainStep's log.
  auto writePreview = prefs.setString(QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey), encoded.preview);
  if (!co_await writePreview) throw AppError(QStringLiteral("the home preview was not stored"));
}

// Follows the same pattern as saveHome, but without a preview or article rows to merge, so the
// object is put together here and the worker only encodes it. It needs its place in bookshelfChain
// for the same reason.
QCoro::Task<void> saveBookshelf(CorePtr core, std::optional<QList<BookModel>> givenBooks,
                                std::optional<QList<BookCategory>> givenCategories,
                                std::optional<QStringList> givenIds) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  auto loading = loadSnapshotMap(core, QString::fromLatin1(OfflineSnapshotService::kBookshelfAssetPath),
                                 QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey), false);
  JsonPtr base = co_await loading;
  auto object = std::make_shared<Json>(base && base->is_object() ? *base : Json::object());
  Json& o = *object;
  if (!o.contains("schemaVersion")) o["schemaVersion"] = 1;
  o["generatedAt"] = toStd(nowIso());
  if (givenCategories) o["categories"] = jsonList(*givenCategories);
  // The new categories must already be in `o`, because they are read back from it for the
  // selection. Its books are still the stored ones at this point, which is what fills the gaps.
  if (givenBooks) o["books"] = prepareBooksForPreview(core, parseCategories(o), o, *givenBooks);
  if (givenIds) o["recommendedBookIds"] = stringList(*givenIds);

  // From here on the object is no longer changed: the worker reads it, and the cache then hands it
  // to readers.
  const std::shared_ptr<const Json> done = object;
  auto encoding = runOnWorker<QString>(StorageWorker::pool(), [done] { return QString::fromUtf8(dumpJson(*done)); });
  const QString text = co_await encoding;
  auto write = prefs.setString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey), text);
  if (!co_await write) throw AppError(QStringLiteral("the bookshelf snapshot was not stored"));
  core->bookshelf = {text, done};
}

// One step of a save chain: runs after the step before it, whatever that
// one's outcome, and never fails.
QCoro::Task<void> chainStep(Completion<void> previous, Completion<void> mine, std::function<QCoro::Task<void>()> work,
                            QString what) {
  co_await previous;
  try {
    auto running = work();
    co_await running;
  } catch (...) {
    logLine(QStringLiteral("%1 failed: %2").arg(what, describe(std::current_exception())));
  }
  // Reached after a failure too; otherwise the later steps of this chain would wait for ever.
  mine.complete();
}

// Makes its completion the new head before starting the step, so a request made from then on waits
// for this one: after A and B are queued, B waits for A and a third waits for B. The step is
// started and not awaited here. The returned completion tells that the step has ended, not that it
// succeeded.
Completion<void> appendStep(Completion<void>& head, std::function<QCoro::Task<void>()> work, QString what) {
  const Completion<void> previous = head;
  const Completion<void> mine;
  head = mine;
  chainStep(previous, mine, std::move(work), std::move(what));
  return mine;
}

// --- Seeding -----------------------------------------------------------------

QCoro::Task<void> seedRuntimeSnapshotIfMissing(CorePtr core, QString assetPath, PrefsStore prefs, QString key) {
  try {
    const std::optional<QString> stored = prefs.getString(key);
    // Blank text counts as missing, as it does in readRuntimeSnapshot.
    if (stored && !stored->trimmed().isEmpty()) co_return;
    auto reading = readAssetText(assetPath);
    const QString text = (co_await reading).trimmed();
    if (text.isEmpty()) co_return;
    // The text is stored as it was read; decoding it is left to the first reader.
    auto write = prefs.setString(key, text);
    if (!co_await write) throw AppError(QStringLiteral("the store refused it"));
    // Whatever was cached belongs to the state before seeding. The next read fills the entry
    // again.
    if (DecodeCache* cache = cacheFor(core, key)) *cache = {};
    if (key == QLatin1String(OfflineSnapshotService::kHomeSnapshotKey)) dropArticleIndex(core);
  } catch (...) {
    logLine(QStringLiteral("seeding %1 from %2 failed: %3").arg(key, assetPath, describe(std::current_exception())));
  }
}

// Seeding is queued in the save chains, so it cannot fall between the load and the write of a
// save. A save queued earlier finishes first, and seeding then finds its text and leaves it alone.
// The two chains run independently, and both are awaited at the end.
QCoro::Task<void> seedRuntimeSnapshotsIfMissing(CorePtr core, PrefsStore prefs) {
  const Completion<void> home = appendStep(
      core->homeChain,
      [core, prefs]() -> QCoro::Task<void> {
        const QString homeKey = QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey);
        // The built-in preview is seeded only while no full snapshot is stored. Otherwise
        // readHomePreview would show it in place of a preview made from the stored snapshot.
        if (!prefs.getString(homeKey)) {
          auto preview =
              seedRuntimeSnapshotIfMissing(core, QString::fromLatin1(OfflineSnapshotService::kHomePreviewAssetPath),
                                           prefs, QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey));
          co_await preview;
        }
        auto full = seedRuntimeSnapshotIfMissing(
            core, QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotAssetPath), prefs, homeKey);
        co_await full;
      },
      QStringLiteral("seeding the home snapshot"));
  const Completion<void> shelf = appendStep(
      core->bookshelfChain,
      [core, prefs]() -> QCoro::Task<void> {
        auto seed =
            seedRuntimeSnapshotIfMissing(core, QString::fromLatin1(OfflineSnapshotService::kBookshelfAssetPath), prefs,
                                         QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey));
        co_await seed;
      },
      QStringLiteral("seeding the bookshelf snapshot"));
  co_await home;
  co_await shelf;
}

bool startsWithAssets(const std::optional<QString>& url) {
  return url && url->trimmed().startsWith(u"assets/");
}

// Local books without a cover of their own point at the built-in cover of
// their built-in twin; built-in books the library lacks are added.
QCoro::Task<void> backfillBundledPreviewMedia(QList<BookModel> localBooks, BookshelfSnapshotData builtIn) {
  if (builtIn.books.isEmpty()) co_return;
  QHash<QString, qsizetype> localById;
  for (qsizetype i = 0; i < localBooks.size(); ++i) {
    const QString id = localBooks.at(i).id.trimmed();
    if (!id.isEmpty()) localById.insert(id, i);
  }
  QList<BookModel> queued;
  for (const BookModel& bundled : builtIn.books) {
    const QString id = bundled.id.trimmed();
    if (id.isEmpty()) continue;
    const auto it = localById.constFind(id);
    if (it == localById.constEnd()) {
      queued << bundled;
      continue;
    }
    const BookModel& local = localBooks.at(*it);
    if (local.localCoverPath && !local.localCoverPath->trimmed().isEmpty()) continue;
    if (startsWithAssets(local.thumbnailUrl) || startsWithAssets(local.coverUrl)) continue;
    // Only paths inside the asset folder are taken over.
    const QString thumbnail = bundled.thumbnailUrl.value_or(QString()).trimmed();
    const QString cover = bundled.coverUrl.value_or(QString()).trimmed();
    const bool thumbnailIsAsset = isBuiltInAssetPath(thumbnail);
    const bool coverIsAsset = isBuiltInAssetPath(cover);
    if (!thumbnailIsAsset && !coverIsAsset) continue;
    // Only asset paths are taken over: a twin with a built-in thumbnail and an online cover
    // changes the thumbnail alone.
    BookChanges changes;
    if (thumbnailIsAsset) changes.thumbnailUrl = thumbnail;
    if (coverIsAsset) changes.coverUrl = cover;
    queued << local.copyWith(changes);
  }
  if (queued.isEmpty()) co_return;
  auto write = BookLocalDb::instance().upsertBooks(queued);
  co_await write;
}

// The records of parseHomeSnapshot, built on a worker: a row of articles
// with their bodies takes longer to build than a frame lasts.
QCoro::Task<HomeSnapshotData> parseHomeOnWorker(JsonPtr object) {
  if (!object || !object->is_object()) co_return HomeSnapshotData{};
  auto parsing =
      runOnWorker<HomeSnapshotData>(nullptr, [object] { return OfflineSnapshotService::parseHomeSnapshot(*object); });
  HomeSnapshotData data = co_await parsing;
  co_return data;
}

QCoro::Task<BookshelfSnapshotData> readBookshelf(CorePtr core, bool preferBundledAsset) {
  auto loading =
      loadSnapshotMap(core, QString::fromLatin1(OfflineSnapshotService::kBookshelfAssetPath),
                      QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey), preferBundledAsset);
  const JsonPtr object = co_await loading;
  if (!object) co_return BookshelfSnapshotData{};
  co_return OfflineSnapshotService::parseBookshelfSnapshot(*object);
}

// Fills the local book database from the built-in bookshelf when it has no books or no categories.
// That decision rests on the database's content and not on the stored mark, so an emptied library
// is filled again even when the mark is set.
QCoro::Task<void> seedDatabase(CorePtr core, PrefsStore prefs) {
  const QString seededKey = QString::fromLatin1(OfflineSnapshotService::kSeededKey);
  const bool seeded = prefs.getBool(seededKey).value_or(false);
  // The built-in file is preferred because the books of a saved snapshot are cut to kSnapshotBooks
  // and chosen by cover.
  auto reading = readBookshelf(core, true);
  const BookshelfSnapshotData builtIn = co_await reading;

  BookLocalDb& db = BookLocalDb::instance();
  // Deleted and inactive books are read too; otherwise the backfill would take them for missing
  // and add them again.
  BookListQuery everything;
  everything.includeDeleted = true;
  everything.includeInactive = true;
  auto booksRead = db.getBooks(everything);
  const QList<BookModel> localBooks = co_await booksRead;
  auto categoriesRead = db.getCategories(true);
  const QList<BookCategory> localCategories = co_await categoriesRead;

  // Runs before the early return below, so a library filled earlier also gets missing built-in
  // books and covers. The check below still uses the lists read before it, so books added here do
  // not count as an existing library.
  auto backfill = backfillBundledPreviewMedia(localBooks, builtIn);
  co_await backfill;

  // A library that already has both is never seeded over.
  if (!localBooks.isEmpty() && !localCategories.isEmpty()) {
    if (!seeded) {
      auto mark = prefs.setBool(seededKey, true);
      co_await mark;
    }
    co_return;
  }
  // With nothing built in to write, the mark is left as it was.
  if (builtIn.books.isEmpty() && builtIn.categories.isEmpty()) co_return;
  if (!builtIn.categories.isEmpty()) {
    auto write = db.upsertCategories(builtIn.categories);
    co_await write;
  }
  if (!builtIn.books.isEmpty()) {
    auto write = db.upsertBooks(builtIn.books);
    co_await write;
  }
  // Set after both writes, so an exception from either of them skips it.
  auto mark = prefs.setBool(seededKey, true);
  co_await mark;
  logLine(QStringLiteral("seeded %1 categories and %2 books").arg(builtIn.categories.size()).arg(builtIn.books.size()));
}

// The inner handler keeps a failure in the snapshot seeding from costing the database its turn;
// the outer one ends the run. `done` completes in both cases, because callers of
// bootstrapBookDataIfNeeded wait on it.
QCoro::Task<void> runBootstrap(CorePtr core, Completion<void> done) {
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    try {
      auto seeding = seedRuntimeSnapshotsIfMissing(core, prefs);
      co_await seeding;
    } catch (...) {
      logLine(QStringLiteral("seeding the snapshots failed: %1").arg(describe(std::current_exception())));
    }
    auto database = seedDatabase(core, prefs);
    co_await database;
  } catch (...) {
    logLine(QStringLiteral("seeding the library failed: %1").arg(describe(std::current_exception())));
  }
  done.complete();
}

// Builds the index from the full snapshot, since the preview carries no bodies. Callers that
// arrive before it is ready each build their own; all get a usable result, and the last to finish
// stays cached.
QCoro::Task<std::shared_ptr<const QHash<QString, Json>>> loadHomeArticleRawIndex(CorePtr core) {
  if (core->articleIndex) co_return core->articleIndex;
  const quint64 generation = core->articleIndexGeneration;
  auto loading = loadSnapshotMap(core, QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotAssetPath),
                                 QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey), false);
  const JsonPtr object = co_await loading;
  auto index = std::make_shared<QHash<QString, Json>>();
  if (object && object->is_object()) {
    for (std::string_view row : kArticleRows) {
      const auto it = object->find(row);
      if (it == object->end() || !it->is_array()) continue;
      for (const Json& entry : *it) {
        if (!entry.is_object()) continue;
        const QString id = idOf(entry);
        if (id.isEmpty()) continue;
        // When an id appears in several rows, the first entry stays unless it lacks a body and a
        // later one has one.
        const auto there = index->find(id);
        if (there == index->end())
          index->insert(id, entry);
        else if (OfflineSnapshotService::rawArticleHasContent(entry) &&
                 !OfflineSnapshotService::rawArticleHasContent(*there))
          *there = entry;
      }
    }
  }
  // A save that landed meanwhile has made this index stale.
  if (generation == core->articleIndexGeneration) core->articleIndex = index;
  co_return index;
}

}  // namespace

// --- Records -------------------------------------------------------------------

QList<ArticleModel> HomeSnapshotData::allArticles() const {
  QList<ArticleModel> out;
  // Holds positions in `out` and not pointers, which would dangle when the list grows.
  QHash<QString, qsizetype> at;
  for (const QList<ArticleModel>* row : {&articles, &authorArticles, &storyArticles, &currentAffairsArticles}) {
    for (const ArticleModel& article : *row) {
      const QString id = article.id.trimmed();
      if (id.isEmpty()) continue;
      if (const auto it = at.constFind(id); it != at.constEnd()) {
        // Merged in place, so an article keeps the position of its first appearance: rows [A, B]
        // and [B, C] give A, B, C.
        out[*it] = ArticleModel::mergeDuplicates(out.at(*it), article);
        continue;
      }
      at.insert(id, out.size());
      out << article;
    }
  }
  return out;
}

// --- The service -------------------------------------------------------------

OfflineSnapshotService::OfflineSnapshotService() : core_(std::make_shared<Core>()) {}
OfflineSnapshotService::~OfflineSnapshotService() = default;

OfflineSnapshotService& OfflineSnapshotService::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.service) slot.service.reset(new OfflineSnapshotService());
  return *slot.service;
}

bool OfflineSnapshotService::hasBootstrapStarted() const {
  return core_->bootstrap.has_value();
}

// The context's service if one was made; the static asset helpers may run
// before any was, or on a worker outside a context.
namespace {
// Uses find, because going through instance() would create a service just to answer a question
// about an asset.
const OfflineSnapshotService* madeService() {
  AppContext* context = AppContext::currentOrNull();
  const Instance* slot = context ? context->find<Instance>() : nullptr;
  return slot ? slot->service.get() : nullptr;
}
}  // namespace

// Without a service, or with an empty override, assets come from "data/assets" beside the
// executable.
QString OfflineSnapshotService::assetFolder() {
  const OfflineSnapshotService* service = madeService();
  if (service && !service->assetFolderOverride_.isEmpty()) return service->assetFolderOverride_;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

// With false, assetFile gives none for paths under "assets/offline/"; other assets stay available.
void OfflineSnapshotService::setBuiltInOfflineContent(bool used) {
  builtInOfflineContent_ = used;
}

// Turns an asset path into a real file inside the asset folder, or none. The loaders above treat
// none as a missing file and go on to their next source.
std::optional<QString> OfflineSnapshotService::assetFile(const QString& assetPath) {
  if (!isBuiltInAssetPath(assetPath)) return std::nullopt;
  if (assetPath.startsWith(QLatin1String("assets/offline/"))) {
    const OfflineSnapshotService* service = madeService();
    if (service && !service->builtInOfflineContent_) return std::nullopt;
  }
  // Canonical paths have links and ".." resolved, so the prefix test below compares real places. A
  // missing folder gives an empty text, which has to stop here: the prefix would shrink to "/" and
  // match far too much.
  const QString root = QFileInfo(assetFolder()).canonicalFilePath();
  if (root.isEmpty()) return std::nullopt;
  // Cuts the seven characters of "assets/", since the root already stands for that folder:
  // "assets/a/b.png" is looked up as "a/b.png".
  const QString canonical = QFileInfo(QDir(root).filePath(assetPath.mid(7))).canonicalFilePath();
  if (canonical.isEmpty() || !canonical.startsWith(root + u'/') || !QFileInfo(canonical).isFile()) return std::nullopt;
  return canonical;
}

// Reads on the calling thread and raises when the file cannot be used, unlike the snapshot
// readers, which log and fall back. Single bad records are still skipped by parseList.
BookshelfSeed OfflineSnapshotService::readBookshelfSeed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw AppError(QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
  if (file.size() > kMaxAssetBytes)
    throw FormatError(QStringLiteral("%1 is larger than a snapshot may be").arg(QDir::toNativeSeparators(path)));
  const Json snapshot = parseJson(file.readAll());
  if (!snapshot.is_object()) throw FormatError(QStringLiteral("the bookshelf snapshot is not a JSON object"));
  return {parseCategories(snapshot), parseBooks(snapshot)};
}

// The first call starts the run and later ones join it; once it has ended they pass straight
// through. The completion has to exist before runBootstrap starts, which gets it as an argument.
QCoro::Task<void> OfflineSnapshotService::bootstrapBookDataIfNeeded() {
  if (!core_->bootstrap) {
    core_->bootstrap.emplace(Resume::FromEventLoop);
    runBootstrap(core_, *core_->bootstrap);
  }
  // Waits on a copy, so nothing of this object is needed once the run has ended.
  const Completion<void> done = *core_->bootstrap;
  co_await done;
}

QCoro::Task<HomeSnapshotData> OfflineSnapshotService::readHomeSnapshot() {
  auto loading =
      loadSnapshotMap(core_, QString::fromLatin1(kHomeSnapshotAssetPath), QString::fromLatin1(kHomeSnapshotKey), false);
  const JsonPtr object = co_await loading;
  auto parsing = parseHomeOnWorker(object);
  HomeSnapshotData data = co_await parsing;
  co_return data;
}

// Tries the stored preview, then the stored full snapshot cut down by homePreviewMap, then
// loadSnapshotMap, which ends at the built-in preview. A text that fails to decode is logged and
// the next source gets its turn. With nothing readable the result is empty data, not an error.
QCoro::Task<HomeSnapshotData> OfflineSnapshotService::readHomePreview() {
  const CorePtr core = core_;
  PrefsStore prefs = co_await PrefsStore::getInstance();
  if (const std::optional<QString> stored = prefs.getString(QString::fromLatin1(kHomePreviewKey))) {
    try {
      const QString text = *stored;
      auto decoding =
          runOnWorker<JsonPtr>(nullptr, [text] { return std::make_shared<const Json>(decodeSnapshot(text)); });
      const JsonPtr object = co_await decoding;
      auto parsing = parseHomeOnWorker(object);
      HomeSnapshotData data = co_await parsing;
      co_return data;
    } catch (...) {
      logLine(QStringLiteral("the stored home preview cannot be read: %1").arg(describe(std::current_exception())));
    }
  }
  if (const std::optional<QString> stored = prefs.getString(QString::fromLatin1(kHomeSnapshotKey))) {
    try {
      const QString text = *stored;
      // Reduced in the same job that decodes it, so the bodies never reach the record parser. The
      // result is not stored; the next home save writes a preview.
      auto decoding = runOnWorker<JsonPtr>(
          nullptr, [text] { return std::make_shared<const Json>(homePreviewMap(decodeSnapshot(text))); });
      const JsonPtr object = co_await decoding;
      auto parsing = parseHomeOnWorker(object);
      HomeSnapshotData data = co_await parsing;
      co_return data;
    } catch (...) {
      logLine(QStringLiteral("the stored home snapshot cannot be reduced: %1").arg(describe(std::current_exception())));
    }
  }
  auto loading =
      loadSnapshotMap(core, QString::fromLatin1(kHomePreviewAssetPath), QString::fromLatin1(kHomePreviewKey), false);
  const JsonPtr object = co_await loading;
  auto parsing = parseHomeOnWorker(object);
  HomeSnapshotData data = co_await parsing;
  co_return data;
}

QCoro::Task<BookshelfSnapshotData> OfflineSnapshotService::readBookshelfSnapshot(bool preferBundledAsset) {
  auto reading = readBookshelf(core_, preferBundledAsset);
  BookshelfSnapshotData data = co_await reading;
  co_return data;
}

// Returns when the queued step has ended, also when it failed: chainStep logs the error and the
// caller does not see it.
QCoro::Task<void> OfflineSnapshotService::saveHomeSnapshot(HomeSnapshotUpdate update) {
  const CorePtr core = core_;
  // std::function needs a callable that can be copied. Sharing the update lets the step move it
  // out, which is sound because a step runs once.
  auto shared = std::make_shared<HomeSnapshotUpdate>(std::move(update));
  const Completion<void> mine = appendStep(
      core->homeChain, [core, shared]() { return saveHome(core, std::move(*shared)); },
      QStringLiteral("saving the home snapshot"));
  co_await mine;
}

// An argument without a value leaves the stored field as it is. As with the home snapshot, a
// failure is logged and not raised.
QCoro::Task<void> OfflineSnapshotService::saveBookshelfSnapshot(std::optional<QList<BookModel>> books,
                                                                std::optional<QList<BookCategory>> categories,
                                                                std::optional<QStringList> recommendedBookIds) {
  const CorePtr core = core_;
  const Completion<void> mine = appendStep(
      core->bookshelfChain,
      [core, books = std::move(books), categories = std::move(categories), ids = std::move(recommendedBookIds)]() {
        return saveBookshelf(core, books, categories, ids);
      },
      QStringLiteral("saving the bookshelf snapshot"));
  co_await mine;
}

// The index holds raw JSON, so only the article that is asked for becomes a record. A blank id, an
// unknown one and a failure all give none.
QCoro::Task<std::optional<ArticleModel>> OfflineSnapshotService::findHomeArticleById(QString id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  try {
    auto loading = loadHomeArticleRawIndex(core_);
    const auto index = co_await loading;
    const auto it = index->constFind(trimmed);
    if (it == index->constEnd()) co_return std::nullopt;
    co_return ArticleModel::fromJson(*it);
  } catch (...) {
    logLine(QStringLiteral("looking up an article failed: %1").arg(describe(std::current_exception())));
  }
  co_return std::nullopt;
}

// Builds the index ahead of the first lookup. After a failure nothing is cached, so the next
// lookup tries again.
QCoro::Task<void> OfflineSnapshotService::warmHomeArticleIndex() {
  try {
    auto loading = loadHomeArticleRawIndex(core_);
    co_await loading;
  } catch (...) {
    logLine(QStringLiteral("the article index failed: %1").arg(describe(std::current_exception())));
  }
}

// --- Pure rules ----------------------------------------------------------------

Json OfflineSnapshotService::decodeSnapshot(const QString& text) {
  Json object = parseJsonBounded(text);
  // Valid JSON that is a list or a number is refused as well, so code holding a decoded snapshot
  // can take it for an object.
  if (!object.is_object()) throw FormatError(QStringLiteral("a snapshot is not a JSON object"));
  return object;
}

// Works on a copy and removes heavy fields from the books and the four article rows, whatever case
// their names are in: "ImagePaths" and "imagePaths" both go. Entries that are not objects drop out
// of those lists, and the other top-level fields pass unchanged.
Json OfflineSnapshotService::homePreviewMap(const Json& object) {
  if (!object.is_object()) return object;
  Json out = object;
  auto reduce = [&out](std::string_view key, auto dropped) {
    const auto it = out.find(key);
    if (it == out.end() || !it->is_array()) return;
    Json list = Json::array();
    for (const Json& item : *it) {
      if (!item.is_object()) continue;
      Json kept = Json::object();
      for (auto field = item.begin(); field != item.end(); ++field) {
        const QString lower = QString::fromStdString(field.key()).toLower();
        const bool drop = std::any_of(dropped.begin(), dropped.end(),
                                      [&lower](const char* name) { return lower == QLatin1String(name); });
        if (!drop) kept[field.key()] = field.value();
      }
      list.push_back(std::move(kept));
    }
    *it = std::move(list);
  };
  reduce("books", kBookPreviewDropped);
  for (std::string_view row : kArticleRows) reduce(row, kArticlePreviewDropped);
  return out;
}

// Reads each field on its own, so a damaged list comes out empty without affecting the rest. It
// uses no service state, which lets parseHomeOnWorker run it off the calling thread.
HomeSnapshotData OfflineSnapshotService::parseHomeSnapshot(const Json& object) {
  HomeSnapshotData data;
  if (!object.is_object()) return data;
  data.generatedAt = parseGeneratedAt(object);
  data.banners = parseList<BannerItem>(object, "banners", readBanner);
  data.categories = parseCategories(object);
  data.books = parseBooks(object);
  data.articles = parseArticles(object, "articles");
  data.authorArticles = parseArticles(object, "authorArticles");
  data.storyArticles = parseArticles(object, "storyArticles");
  data.currentAffairsArticles = parseArticles(object, "currentAffairsArticles");
  data.continueReading = parseList<ContinueReadingItem>(object, "continueReading", readContinueReading);
  data.recommendedBookIds = parseStringList(object, "recommendedBookIds");
  data.recommendedArticleIds = parseStringList(object, "recommendedArticleIds");
  return data;
}

BookshelfSnapshotData OfflineSnapshotService::parseBookshelfSnapshot(const Json& object) {
  if (!object.is_object()) return {};
  return {parseCategories(object), parseBooks(object), parseStringList(object, "recommendedBookIds")};
}

// A value that is not a string is judged by its JSON text, so an empty array and the string "[]"
// both count as no content, as do "null" in any case and blank text.
bool OfflineSnapshotService::rawArticleHasContent(const Json& article) {
  const Json* value = firstContent(article);
  if (!value) return false;
  const QString text = (value->is_string() ? QString::fromStdString(value->get_ref<const std::string&>())
                                           : QString::fromUtf8(dumpJson(*value)))
                           .trimmed();
  if (text.isEmpty()) return false;
  const QString lower = text.toLower();
  return lower != u"null" && lower != u"{}" && lower != u"[]";
}

// Puts the fresh articles first in their order, then the stored ones they lack. A fresh entry
// without a body takes the stored body, so a list answer that carries no bodies does not erase one
// saved earlier; a blank summary or author is filled likewise. Fresh [A, B] over stored [B, C]
// gives A, B, C.
Json OfflineSnapshotService::mergeHomeArticles(const Json& stored, const QList<ArticleModel>& fresh) {
  // Keeps the sequence, which the hash would lose. Both hold pointers into `stored`, which does
  // not change here.
  QList<const Json*> storedOrder;
  QHash<QString, const Json*> byId;
  if (stored.is_array()) {
    for (const Json& item : stored) {
      if (!item.is_object()) continue;
      const QString id = idOf(item);
      if (id.isEmpty()) continue;
      storedOrder << &item;
      // Of several stored entries with one id, the first is looked up unless it lacks a body that
      // a later one has.
      const auto it = byId.find(id);
      if (it == byId.end())
        byId.insert(id, &item);
      else if (rawArticleHasContent(item) && !rawArticleHasContent(**it))
        *it = &item;
    }
  }
  Json out = Json::array();
  QSet<QString> taken;
  for (const ArticleModel& article : fresh) {
    Json form = article.toJson();
    const QString id = idOf(form);
    if (id.isEmpty() || taken.contains(id)) continue;
    taken.insert(id);
    if (const Json* old = byId.value(id)) {
      if (!rawArticleHasContent(form) && rawArticleHasContent(*old)) {
        // The body goes under contentJson whichever key held it, and structured JSON becomes its
        // text. It cannot be null here, since rawArticleHasContent has just found one.
        const Json* body = record_values::member(*old, "contentJson");
        if (!body) body = firstContent(*old);
        form["contentJson"] = body->is_string() ? *body : Json(dumpJson(*body).toStdString());
      }
      for (const char* key : {"summary", "author"}) {
        const Json* mine = record_values::member(form, key);
        const Json* theirs = record_values::member(*old, key);
        if (blankText(mine) && !blankText(theirs)) form[key] = *theirs;
      }
    }
    out.push_back(std::move(form));
  }
  for (const Json* item : storedOrder) {
    const QString id = idOf(*item);
    if (taken.contains(id)) continue;
    taken.insert(id);
    out.push_back(*item);
  }
  return out;
}

// An article created on day 3 and updated on day 5 sorts by day 5. Starting at 0 puts undated
// articles level with those dated before the epoch.
qint64 OfflineSnapshotService::rawSortDate(const Json& article) {
  qint64 latest = 0;
  if (!article.is_object()) return latest;
  for (std::string_view key : kSortDateKeys) {
    const auto it = article.find(key);
    latest = std::max(latest, parseSortDate(it == article.end() ? nullptr : &*it));
  }
  return latest;
}

// Keeps the newest entry of each id, up to kRowArticles, and drops entries without an id. The sort
// is stable and the merge lists fresh articles first, so among equal dates the fresh ones stay
// ahead.
Json OfflineSnapshotService::limitRawArticlesForPreview(const Json& articles) {
  Json out = Json::array();
  if (!articles.is_array()) return out;
  QList<std::pair<qint64, const Json*>> dated;
  for (const Json& item : articles)
    if (item.is_object() && !idOf(item).isEmpty()) dated.append({rawSortDate(item), &item});
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QSet<QString> taken;
  for (const auto& [date, item] : dated) {
    Q_UNUSED(date);
    const QString id = idOf(*item);
    if (taken.contains(id)) continue;
    taken.insert(id);
    out.push_back(*item);
    if (out.size() >= size_t(kRowArticles)) break;
  }
  return out;
}

// The first appearance of a text sets its place, and texts are compared and kept trimmed: " a",
// "b", "a " gives "a", "b". Reading and writing both pass through here, so stored id lists hold no
// blanks or repeats.
QStringList OfflineSnapshotService::dedupeStringList(const QStringList& list) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& item : list) {
    const QString trimmed = item.trimmed();
    if (trimmed.isEmpty() || seen.contains(trimmed)) continue;
    seen.insert(trimmed);
    out << trimmed;
  }
  return out;
}

}  // namespace maralen
