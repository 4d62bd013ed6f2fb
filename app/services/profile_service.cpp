/*
 * Builds the profile's counters from the course, book and user services and stores them in the
 * preferences under an owner id. The work runs in free coroutines that hold shared pointers to the
 * services, so a fetch or the write after it can outlast the ProfileService that began it. A fetch
 * notes the owner, sends its requests through safe, which swaps a failure for a fallback, and
 * hands the results to buildOverview. Both the write and the later load compare the recorded owner
 * with the current one.
 */
#include "services/profile_service.h"

#include "services/book_service.h"
#include "services/diagnostic_sanitizer.h"
#include "storage/prefs_store.h"
#include "utils/async.h"
#include "utils/bounded_json.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace maralen {
namespace {

const QString kCacheKey = QString::fromLatin1(ProfileOverview::kCacheKey);
// The id of the user the kept overview was made for; null for none.
constexpr const char* kOwnerKey = "ownerId";

// The exception texts logged in this code all pass through here, so a new log line should use it
// too.
QString logText(const std::exception& error) {
  return sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

// The user's own books through the book service, which never fails: any
// failure is an empty list.
class MyBooksSource final : public ProfileBookSource {
 public:
  QCoro::Task<QList<BookModel>> getMyBooks() override { return books_.getMyBooks(); }
  void dispose() override { books_.dispose(); }

 private:
  BookService books_;
};

// The operation's result, or the fallback when it fails for any reason.
template <typename T>
QCoro::Task<T> safe(QCoro::Task<T> operation, T fallback, QString label) {
  // QCoro tasks start when they are created, so the operation is already running here. The await
  // collects its result or rethrows its exception inside this try.
  try {
    co_return co_await operation;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ProfileService]" << label + QStringLiteral(": ") + logText(error);
  }
  co_return fallback;
}

// Whose counters these are: the stored user's id while the session lasts.
QCoro::Task<std::optional<QString>> ownerOf(std::shared_ptr<UserService> users) {
  // Checked before the stored data, so a user record left over from an ended session names no
  // owner.
  if (UserService::isSessionEnded()) co_return std::nullopt;
  try {
    auto loading = users->loadLocalUserData();
    const std::optional<UserModel> user = co_await loading;
    if (user && user->isLoggedIn()) co_return user->id;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ProfileService] the signed-in user could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

QCoro::Task<void> cacheOverview(std::shared_ptr<UserService> users, ProfileOverview overview,
                                std::optional<QString> owner) {
  try {
    // Signed out or another user meanwhile: these counters are nobody's now.
    auto checking = ownerOf(users);
    // Two empty optionals are equal, so an overview made while signed out goes on to be written.
    // With owner "7" at the fetch and "9" or none now, nothing is written.
    if (co_await checking != owner) co_return;
    Json entry = overview.toJson();
    // A missing owner is written as null, which loadWith never accepts because it wants a string.
    // The entry still replaces the one kept before.
    entry[kOwnerKey] = owner ? toJson(*owner) : Json(nullptr);
    PrefsStore prefs = co_await PrefsStore::getInstance();
    if (!co_await prefs.setString(kCacheKey, QString::fromUtf8(dumpJson(entry))))
      qWarning() << "[ProfileService] the overview was not kept";
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ProfileService] the overview was not kept:" << logText(error);
  }
}

QCoro::Task<ProfileOverview> fetchWith(std::shared_ptr<CourseService> courses, std::shared_ptr<ProfileBookSource> books,
                                       std::shared_ptr<UserService> users) {
  // The owner is read before any request starts. Read afterwards, a change of user during the
  // fetch would go unnoticed, and the first user's counters would be stored under the second
  // user's id.
  auto owning = ownerOf(users);
  const std::optional<QString> owner = co_await owning;

  // All five start here and run at the same time.
  auto courseList = safe(courses->getMyCourses(), QList<Course>(), QStringLiteral("my courses"));
  auto bookList = safe(books->getMyBooks(), QList<BookModel>(), QStringLiteral("my books"));
  // The fallbacks suit buildOverview: an empty array counts as 0, and an absent usage report
  // leaves the quota fields unset.
  auto likes = safe(users->getLikes(), Json::array(), QStringLiteral("likes"));
  auto favorites = safe(users->getFavorites(), Json::array(), QStringLiteral("favorites"));
  auto usage = safe(users->getDeepSeekUsage(), std::optional<Json>(), QStringLiteral("AI usage"));

  // Awaiting in turn costs no extra time, as the requests already overlap; the wait is roughly
  // that of the slowest. Since safe absorbs the errors, a failed course request still lets the
  // other four be counted.
  const QList<Course> myCourses = co_await courseList;
  const QList<BookModel> myBooks = co_await bookList;
  const Json liked = co_await likes;
  const Json favorited = co_await favorites;
  const std::optional<Json> report = co_await usage;

  ProfileOverview overview = ProfileService::buildOverview(myCourses.size(), myBooks, liked, favorited, report);
  // The spawned write gets its own copies of the overview and the owner, and its share of the user
  // service keeps that alive until the write ends.
  spawn(cacheOverview(users, overview, owner), QStringLiteral("keep the profile overview"));
  co_return overview;
}

QCoro::Task<std::optional<ProfileOverview>> loadWith(std::shared_ptr<UserService> users) {
  try {
    auto owning = ownerOf(users);
    const std::optional<QString> owner = co_await owning;
    // Without an owner the preferences are not even opened.
    if (!owner) co_return std::nullopt;
    PrefsStore prefs = co_await PrefsStore::getInstance();
    const std::optional<QString> text = prefs.getString(kCacheKey);
    if (!text || text->trimmed().isEmpty()) co_return std::nullopt;
    const Json entry = parseJsonBounded(*text);
    if (!entry.is_object()) co_return std::nullopt;
    const auto kept = entry.find(kOwnerKey);
    // The type is tested before get_ref, which throws when the value is not a string. An entry
    // without an owner, with a null one or with another user's id ends here.
    if (kept == entry.end() || !kept->is_string() || fromStd(kept->get_ref<const std::string&>()) != *owner)
      co_return std::nullopt;
    co_return ProfileOverview::fromJson(entry);
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ProfileService] the kept overview could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

}  // namespace

ProfileService::ProfileService()
    : ProfileService(std::make_unique<CourseService>(), makeBookSource(), std::make_unique<UserService>()) {}

// The services arrive as unique pointers but are stored as shared ones, so that running coroutines
// can hold them as well.
ProfileService::ProfileService(std::unique_ptr<CourseService> courses, std::unique_ptr<ProfileBookSource> books,
                               std::unique_ptr<UserService> users)
    : courses_(std::move(courses)), books_(std::move(books)), users_(std::move(users)) {}

ProfileService::~ProfileService() = default;

// The one place that says where the user's books come from.
std::unique_ptr<ProfileBookSource> ProfileService::makeBookSource() {
  return std::make_unique<MyBooksSource>();
}

QCoro::Task<ProfileOverview> ProfileService::fetchOverview() {
  return fetchWith(courses_, books_, users_);
}

QCoro::Task<std::optional<ProfileOverview>> ProfileService::loadCachedOverview() {
  return loadWith(users_);
}

void ProfileService::dispose() {
  courses_->dispose();
  books_->dispose();
  users_->dispose();
}

bool ProfileService::isBookReadingNow(const BookModel& book) {
  // Out-of-range values are pulled to the ends: 250 is treated as 100 and -5 as 0, and neither
  // counts as being read by this test.
  const qint64 percent = std::clamp<qint64>(book.progressPercentage, 0, 100);
  if (percent >= 1 && percent <= 99) return true;
  // Looked at even when the percentage is 0 or 100, so a book at 0 percent with a progress of
  // 0.004 counts as being read.
  const double progress = std::clamp(book.readingProgress, 0.0, 1.0);
  if (progress > 0.0 && progress < 1.0) return true;
  // Status 1 decides regardless of the percentage, even at 100.
  if (book.readingStatus == 1) return true;
  const QString lastRead = book.lastReadDate.value_or(QString()).trimmed();
  // A last-read date covers a book opened but still at 0 percent. At 100 percent the date no
  // longer counts.
  return !lastRead.isEmpty() && percent < 100;
}

std::optional<qint64> ProfileService::parseIntField(const std::optional<Json>& report, const char* key) {
  if (!report || !report->is_object()) return std::nullopt;
  const auto it = report->find(key);
  if (it == report->end()) return std::nullopt;
  // Fractions, booleans and null match neither test and give none: 12.5 is not rounded to 12.
  if (it->is_number_integer()) return ProfileOverview::parseNullableInt(*it);
  if (it->is_string()) return ProfileOverview::parseNullableInt(*it);
  return std::nullopt;
}

ProfileOverview ProfileService::buildOverview(qsizetype courseCount, const QList<BookModel>& books, const Json& likes,
                                              const Json& favorites, const std::optional<Json>& usage) {
  ProfileOverview overview;
  overview.purchasedCourseCount = courseCount;
  overview.purchasedBookCount = books.size();
  overview.readingBookCount = std::count_if(books.begin(), books.end(), isBookReadingNow);
  // The array test matters because size() on a JSON object counts its keys: an answer like
  // {"items": [], "total": 9} would show 2 likes.
  overview.likedCount = likes.is_array() ? qint64(likes.size()) : 0;
  overview.favoritedCount = favorites.is_array() ? qint64(favorites.size()) : 0;
  // A usage answer that is not an object is dropped as a whole, so the quota fields and the raw
  // report stay empty together.
  const std::optional<Json> report = usage && usage->is_object() ? usage : std::nullopt;
  overview.deepSeekLimit = parseIntField(report, "dailyLimit");
  // The second key is a fallback for a missing or unreadable first one. The test is on the
  // optional, not on the number, so a parsed dailyLimit of 0 stays and "limit" is ignored.
  if (!overview.deepSeekLimit) overview.deepSeekLimit = parseIntField(report, "limit");
  overview.deepSeekRemaining = parseIntField(report, "remaining");
  if (!overview.deepSeekRemaining) overview.deepSeekRemaining = parseIntField(report, "remainingRequests");
  overview.deepSeekRaw = report;
  return overview;
}

}  // namespace maralen
