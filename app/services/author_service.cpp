/*
 * Answers questions about authors: the row of circles, one author's profile, a picture, and the
 * media that belong to a profile. Row and profile ask the server first; when it gives nothing
 * usable and the country is known and is not China, they are built from the caller's books, and
 * the profile also from the article service and Wikipedia. Media come from the server alone and
 * are matched here by article or name. The coroutines share one State: pictures found by the
 * lookups go into its avatar cache, from which later local rows take theirs, and profiles are kept
 * per region and name.
 */
#include "services/author_service.h"

#include "config/api_config.h"
#include "config/server_settings.h"
#include "models/author_catalog_fallback.h"
#include "models/record_values.h"
#include "platform/http_client.h"
#include "services/article_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/home_discovery_selection.h"
#include "services/network_region_service.h"
#include "services/routing_http_client.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <utility>

namespace maralen {

// Shared ownership lets a suspended call keep the client and the caches alive by itself. Nothing
// locks the maps, so the calls that use them belong on one thread.
struct AuthorService::State {
  std::shared_ptr<HttpClient> client;
  CountryLookup country;
  TokenReader token;
  std::shared_ptr<ArticleService> articles;
  // An entry without a value means the lookup was made and found no picture; a missing entry means
  // nobody has asked yet.
  AuthorAvatarCache avatars;
  // Keyed by "cn:" or "global:" and the requested name, so an answer for one region is not shown
  // in the other. It holds server answers and locally built profiles alike.
  QHash<QString, AuthorProfileResponse> profiles;
};

namespace {

struct Instance {
  std::unique_ptr<AuthorService> service{new AuthorService()};
};

// The error's text goes through the sanitizer before it is logged; `what` does not, so it has to
// stay a fixed phrase, as it is in the calls below.
void warn(const QString& what, const std::exception& error) {
  qWarning().noquote() << "[Authors]"
                       << what + QStringLiteral(": ") + sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

// An unknown country gives false. Where unknown must be treated like China, the caller has to test
// `country` as well.
bool isChina(const std::optional<QString>& country) {
  return country && *country == u"CN";
}

// A query value encoded as a URI component: "/", "?", "&", "+" and "="
// reach the other side as they were written.
QString component(const QString& value) {
  // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing: "a&b" becomes
  // "a%26b".
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Only the values are encoded, so keys must be plain words. A query already on `url` is replaced,
// not extended.
QUrl withQuery(QUrl url, const QList<std::pair<QString, QString>>& items) {
  QUrlQuery query;
  for (const auto& [key, value] : items) query.addQueryItem(key, component(value));
  url.setQuery(query);
  return url;
}

// The paths added to a base begin with their own slash, so all trailing ones go first: "base//"
// and "/wiki/" give "base/wiki/".
QString trimmedBase(QString base) {
  while (base.endsWith(u'/')) base.chop(1);
  return base;
}

QString wikipediaBase() {
  return trimmedBase(ServerSettings::current().wikipediaBaseUrl);
}

// The parameters are taken by value because a reference could dangle once the coroutine suspends.
// Whatever sending or reading raises goes on to the caller, which decides between a fallback and a
// failure.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient> client, HttpRequest request, qint64 deadlineMs) {
  request.setDeadlineMs(deadlineMs);
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

HttpRequest jsonRequest(const QUrl& url) {
  HttpRequest request(QStringLiteral("GET"), url);
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  return request;
}

// The region service is a parameter and so lives in the coroutine's frame. In a coroutine lambda
// it would be a capture, which ends with the lambda object even while the coroutine is suspended.
QCoro::Task<std::optional<QString>> detectWith(std::shared_ptr<NetworkRegionService> region) {
  co_return co_await region->detectCountryCode(false);
}

// The stored access token, as it is; none for a guest.
QCoro::Task<std::optional<QString>> readStoredToken() {
  try {
    std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await tokens->readToken();
    // White space around the token is dropped, and a token of nothing else counts as none. A store
    // that cannot be read ends the same way, so the media request then goes out without an
    // Authorization header.
    if (token && !token->trimmed().isEmpty()) co_return token->trimmed();
  } catch (const std::exception& error) {
    warn(QStringLiteral("the token could not be read"), error);
  }
  co_return std::nullopt;
}

// Text of exactly the limit is kept whole. A longer one is cut there, loses the blanks at the cut
// and gets three dots, so the result can be up to three characters over the limit.
QString summaryOf(const QString& text) {
  if (text.size() <= AuthorService::kSummaryLimit) return text;
  return text.left(AuthorService::kSummaryLimit).trimmed() + QStringLiteral("...");
}

// --- The seeded pick of the local row ---------------------------------------

// SplitMix64: small, fully specified, and the same on every platform, so
// one seed gives one row wherever it runs.
class SeededRandom {
 public:
  // A negative seed wraps to a large unsigned value, which is well defined, as is the overflow
  // that the unsigned arithmetic in `next` relies on.
  explicit SeededRandom(qint64 seed) : state_(quint64(seed)) {}
  quint64 next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    quint64 z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to bound - 1.
  qsizetype below(qsizetype bound) { return qsizetype(next() % quint64(bound)); }

 private:
  quint64 state_;
};

// Fisher-Yates from the end down. `below(i + 1)` may return i itself, which leaves the item where
// it is, and its bound is at least 2 here, so the remainder never divides by zero. Lists of no or
// one item draw nothing from the generator. std::shuffle may order items differently from one
// standard library to another, which would break the rule of one row per seed.
template <typename T>
void shuffle(QList<T>& items, SeededRandom& random) {
  for (qsizetype i = items.size() - 1; i > 0; --i) items.swapItemsAt(i, random.below(i + 1));
}

// These are in lower case and `containsAny` compares letters as they stand, so the text searched
// must be lowered first.
const QStringList& kazakhScopeWords() {
  static const QStringList words{QStringLiteral("қазақ"), QStringLiteral("проза"), QStringLiteral("поэзия")};
  return words;
}

bool containsAny(const QString& text, const QStringList& words) {
  for (const QString& word : words)
    if (text.contains(word)) return true;
  return false;
}

}  // namespace

// One text serves both the closed region and the unknown author, as the profile call raises this
// for either.
AuthorProfileUnavailableException::AuthorProfileUnavailableException()
    : AppError(QStringLiteral("Автор деректері бұл өңірде қолжетімсіз немесе табылмады.")) {}

AuthorService& AuthorService::instance() {
  return *AppContext::current().get<Instance>().service;
}

// A dependency that is not given is replaced by the real one, so a caller can swap a single part
// and keep the others.
AuthorService::AuthorService(Dependencies dependencies) : state_(std::make_shared<State>()) {
  state_->client = dependencies.client ? std::move(dependencies.client) : RoutingHttpClient::create();
  if (dependencies.country) {
    state_->country = std::move(dependencies.country);
  } else {
    auto region = std::make_shared<NetworkRegionService>();
    // The lambda owns the one region service, so every lookup made through it goes to the same
    // object.
    state_->country = [region] { return detectWith(region); };
  }
  state_->token = dependencies.token ? std::move(dependencies.token) : TokenReader(&readStoredToken);
  state_->articles = dependencies.articles ? std::move(dependencies.articles) : std::make_shared<ArticleService>();
}

// The service and its clients stay open for the life of the process.
AuthorService::~AuthorService() = default;

QCoro::Task<std::optional<QString>> AuthorService::detectCountryCode() {
  // The copy stays in the coroutine's frame. After a suspension the calls here go through it and
  // not through `this`, which may be gone by then; keep to that when adding a step.
  const std::shared_ptr<State> state = state_;
  co_return co_await state->country();
}

// --- Circles -------------------------------------------------------------------

QCoro::Task<AuthorCirclesResponse> AuthorService::fetchAuthorCircles(std::optional<QString> categoryScope,
                                                                     QList<BookModel> books, int seed) {
  const std::shared_ptr<State> state = state_;
  // The country is needed first: it goes into the query and later decides whether a local row may
  // stand in.
  const std::optional<QString> country = co_await state->country();
  QList<std::pair<QString, QString>> query;
  const QString scope = categoryScope.value_or(QString()).trimmed();
  if (!scope.isEmpty()) query.append({QStringLiteral("category"), scope});
  query.append({QStringLiteral("count"), QString::number(kCircleCount)});
  query.append({QStringLiteral("seed"), QString::number(seed)});
  if (isChina(country)) query.append({QStringLiteral("country"), QStringLiteral("CN")});
  try {
    const QUrl url = withQuery(QUrl(ApiConfig::apiUrl(QStringLiteral("/api/authors/circles"))), query);
    const HttpResponse response = co_await exchange(state->client, jsonRequest(url), kCirclesDeadlineMs);
    // Another status, or a body that is not a JSON object, falls through to the local row just as
    // a failed request does.
    if (response.statusCode == 200)
      if (std::optional<AuthorCirclesResponse> circles = readCirclesAnswer(response.body)) co_return *circles;
  } catch (const std::exception& error) {
    warn(QStringLiteral("the author circles could not be fetched"), error);
  }
  // A local row needs a country known to be elsewhere than China. An unknown one gets the empty
  // answer too.
  if (!country || isChina(country)) co_return AuthorCirclesResponse::empty();
  co_return buildLocalAuthorCircles(kCircleCount, books, seed, categoryScope, state->avatars);
}

// Picks the books in scope, counts them under their primary author, then draws a row from the
// authors with several books and those with one. Authors are listed by first appearance before the
// first shuffle, so the draw depends on the order of `books` as well as on the seed.
AuthorCirclesResponse AuthorService::buildLocalAuthorCircles(int count, const QList<BookModel>& books, qint64 seed,
                                                             const std::optional<QString>& category,
                                                             const AuthorAvatarCache& avatars) {
  // A negative count becomes 0: the row is then empty, though the authors in the pool are still
  // counted for the answer.
  count = std::max(0, count);
  const QString scope = category.value_or(QString()).trimmed().toLower();
  // Shelf titles are matched against the category as the caller wrote it; the trimmed, lowered
  // `scope` is for the comparisons further down.
  const QString unchanged = category.value_or(QString());
  std::optional<QString> shelf;
  for (const QString& title : HomeDiscoverySelection::shelfTitles())
    if (HomeDiscoverySelection::matchesCategory(title, unchanged)) {
      shelf = title;
      break;
    }
  // Ids of the books that the shelf takes in. It stays empty when the category matches no shelf,
  // and then the book's category id and name alone decide.
  QSet<QString> pool;
  if (shelf) {
    QList<BookCategory> categories;
    QSet<QString> seenCategories;
    for (const BookModel& book : books)
      if (book.category && !seenCategories.contains(book.category->id)) {
        seenCategories.insert(book.category->id);
        categories << *book.category;
      }
    // The shelf's rule looks only at a book's category (and whether it is
    // active), so one book of each kind stands in for all of that kind.
    using Kind = std::pair<std::optional<QString>, std::optional<QString>>;
    QHash<QString, qsizetype> kindOf;
    QList<BookModel> representatives;
    // Runs parallel to `books`, one entry for each, which the loop after `poolFor` relies on. A
    // book out of use gets an empty key to hold its place; a real key is never empty, as even a
    // book with neither value gives "-" twice around the separator.
    QList<QString> kindKeys;
    kindKeys.reserve(books.size());
    for (const BookModel& book : books) {
      if (!book.isActive || book.deleted) {
        kindKeys << QString();
        continue;
      }
      const Kind kind{book.categoryId, book.category ? std::optional<QString>(book.category->name) : std::nullopt};
      // "+" and "-" keep an empty value apart from a missing one. The separator keeps id and name
      // from running together: without it, id "1" with name "2+3" and id "1+2" with name "3" would
      // both read "+1+2+3".
      const QString key = (kind.first ? u'+' + *kind.first : QStringLiteral("-")) + u'\x1f' +
                          (kind.second ? u'+' + *kind.second : QStringLiteral("-"));
      if (!kindOf.contains(key)) {
        BookModel representative;
        // The id is the representative's own index, "2" for the third kind found, so the ids
        // coming back from `poolFor` can be compared with the numbers in `kindOf`.
        representative.id = QString::number(representatives.size());
        representative.categoryId = book.categoryId;
        representative.category = book.category;
        kindOf.insert(key, representatives.size());
        representatives << representative;
      }
      kindKeys << key;
    }
    QSet<QString> shelfKinds;
    for (const BookModel& representative : HomeDiscoverySelection::poolFor(*shelf, representatives, categories))
      shelfKinds.insert(representative.id);
    // Carries the shelf's verdict back from kinds to books: a book joins the pool when the
    // representative of its kind was taken.
    for (qsizetype i = 0; i < books.size(); ++i)
      if (!kindKeys[i].isEmpty() && shelfKinds.contains(QString::number(kindOf.value(kindKeys[i]))))
        pool.insert(books[i].id);
  }
  // One of the words is enough to widen the scope to all of them: with "проза", a category named
  // "поэзия" matches too. It also narrows the authors to those that `looksLikeKazakhAuthor`
  // accepts.
  const bool kazakhScope = containsAny(scope, kazakhScopeWords());

  // Counting, with each author field and category name looked at once.
  QList<AuthorCircleItem> authors;
  // Positions in `authors`. They hold during the count because items are only appended until it
  // ends; the shuffles below make them stale.
  QHash<QString, qsizetype> indexOf;
  QHash<QString, std::optional<QString>> names;
  QHash<QString, bool> categoryMatches;
  names.reserve(books.size());
  for (const BookModel& book : books) {
    if (!book.isActive || book.deleted) continue;
    // Without a scope every active book counts. With one, the shelf's pool and an equal category
    // id are tried before the category's name, which needs a text search the first time it is met.
    if (!scope.isEmpty() && !pool.contains(book.id)) {
      bool keep = book.categoryId && book.categoryId->toLower() == scope;
      if (!keep && book.category) {
        const QString& categoryName = book.category->name;
        auto known = categoryMatches.constFind(categoryName);
        if (known == categoryMatches.constEnd()) {
          const QString lower = categoryName.toLower();
          known = categoryMatches.insert(
              categoryName, lower.contains(scope) || (kazakhScope && containsAny(lower, kazakhScopeWords())));
        }
        keep = *known;
      }
      if (!keep) continue;
    }
    const QString field = book.author.value_or(QString());
    auto found = names.constFind(field);
    if (found == names.constEnd()) {
      std::optional<QString> name = AuthorCatalogFallback::extractPrimaryAuthor(field);
      if (name && kazakhScope && !AuthorCatalogFallback::looksLikeKazakhAuthor(*name)) name.reset();
      found = names.insert(field, name);
    }
    if (!*found || (*found)->isEmpty()) continue;
    // This refers into `names` and holds because nothing is inserted there before the next book.
    const QString& name = **found;
    if (const auto at = indexOf.constFind(name); at != indexOf.constEnd()) {
      ++authors[*at].bookCount;
      continue;
    }
    // The size is read before the append, so it is the position the new item will have.
    indexOf.insert(name, authors.size());
    // Initials and pictures only for the authors picked, below.
    AuthorCircleItem item;
    item.name = name;
    item.bookCount = 1;
    authors << item;
  }

  // All the shuffles below draw on this one generator, so adding, removing or moving one changes
  // the row that a given seed yields.
  SeededRandom random(seed);
  shuffle(authors, random);
  QList<AuthorCircleItem> several;
  QList<AuthorCircleItem> single;
  for (const AuthorCircleItem& item : authors) (item.bookCount >= 2 ? several : single) << item;
  shuffle(several, random);
  shuffle(single, random);
  // Up to 65 percent of the row goes to authors with two or more books. For a count of 12 that is
  // qRound(7.8) = 8, leaving 4 for the others; if just 3 authors have several books, m is 3 and up
  // to 9 single ones follow.
  const qsizetype m = std::min<qsizetype>(several.size(), qRound(count * 0.65));
  QList<AuthorCircleItem> pick = several.mid(0, m);
  pick += single.mid(0, std::max<qsizetype>(0, count - m));
  // Fills up when there are too few single authors: with a count of 12, m = 8 and one single, up
  // to three more authors with several books are added. The row is therefore short only when the
  // whole pool is.
  for (qsizetype i = m; i < several.size() && pick.size() < count; ++i) pick << several[i];
  // Mixes the two groups, which would otherwise stand one after the other.
  shuffle(pick, random);
  for (AuthorCircleItem& item : pick) {
    item.initials = AuthorCatalogFallback::buildInitials(item.name);
    // Only pictures already looked up are used; a row never waits for the network here.
    item.avatarUrl = avatars.value(item.name, std::nullopt);
  }

  AuthorCirclesResponse response;
  response.category = category ? *category : QStringLiteral("Қазақ әдебиеті");
  response.displayTitle =
      kazakhScope ? QStringLiteral("Қазақ әдебиетінің көрнекті авторлары") : QStringLiteral("Танымал авторлар");
  response.subtitle = QStringLiteral("Барлығы %1 автор · әр рет %2 автор алмасып тұрады")
                          .arg(QString::number(authors.size()), QString::number(count));
  response.totalAuthorsInPool = int(authors.size());
  response.visibleCount = int(pick.size());
  response.rotationSeed = int(seed);
  response.authors = std::move(pick);
  return response;
}

// --- Profile -------------------------------------------------------------------

QCoro::Task<AuthorProfileResponse> AuthorService::fetchAuthorProfile(QString name, QList<BookModel> books,
                                                                     bool forceRefresh) {
  const std::shared_ptr<State> state = state_;
  // The cleaned name serves both the query and the cache key, so spellings that clean to the same
  // name share an entry. If cleaning leaves nothing, the trimmed input is used instead.
  QString requestName = AuthorCatalogFallback::canonicalize(name);
  if (requestName.isEmpty()) requestName = name.trimmed();
  const std::optional<QString> country = co_await state->country();
  const QString key = (isChina(country) ? QStringLiteral("cn:") : QStringLiteral("global:")) + requestName;
  // An unknown country shares the "global:" key, so the cache is read only when the country is
  // known; otherwise a profile meant for elsewhere could be shown in China. A forced refresh skips
  // the reading, but its result still replaces the entry.
  if (!forceRefresh && country)
    if (const auto cached = state->profiles.constFind(key); cached != state->profiles.constEnd()) co_return *cached;

  QList<std::pair<QString, QString>> query{{QStringLiteral("name"), requestName}};
  if (isChina(country)) query.append({QStringLiteral("country"), QStringLiteral("CN")});
  bool refused = false;
  try {
    const QUrl url = withQuery(QUrl(ApiConfig::apiUrl(QStringLiteral("/api/authors/profile"))), query);
    const HttpResponse response = co_await exchange(state->client, jsonRequest(url), kProfileDeadlineMs);
    if (response.statusCode == 200) {
      if (std::optional<AuthorProfileResponse> profile = readProfileAnswer(response.body)) {
        state->profiles.insert(key, *profile);
        co_return *profile;
      }
    }
    // Only noted here and raised after the try block, so that the handler below, which leads on to
    // the local profile, plays no part in a refusal.
    refused = response.statusCode == 403 || response.statusCode == 404;
  } catch (const std::exception& error) {
    warn(QStringLiteral("the author profile could not be fetched"), error);
  }
  if (refused) {
    // A refusal outranks an earlier answer: the stored profile goes, or the next call would still
    // show it.
    state->profiles.remove(key);
    throw AuthorProfileUnavailableException();
  }
  // Reached when the request failed, or its answer was neither a refusal nor a readable profile.
  // Unlike a refusal, this leaves a stored profile in place.
  if (!country || isChina(country)) throw AuthorProfileUnavailableException();
  AuthorProfileResponse profile = co_await buildLocalAuthorProfile(state, requestName, std::move(books));
  // Stored like a server answer: later calls with a known country get this profile without asking
  // the server again, until one forces a refresh.
  state->profiles.insert(key, profile);
  co_return profile;
}

// Builds the profile from books, then articles, then the encyclopedia. The last two are asked
// under handlers of their own, so if one fails its part stays empty and the rest still arrives.
QCoro::Task<AuthorProfileResponse> AuthorService::buildLocalAuthorProfile(std::shared_ptr<State> state, QString name,
                                                                          QList<BookModel> books) {
  const QString lower = name.toLower();
  AuthorProfileResponse profile;
  for (const BookModel& book : books) {
    if (!book.isActive || book.deleted) continue;
    const std::optional<QString> primary = AuthorCatalogFallback::extractPrimaryAuthor(book.author);
    // Only the primary author owns a book. Someone named second in the credit gets it, at most, as
    // a book about them, when the title or description holds their name.
    const bool own = primary && primary->toLower() == lower;
    // The test for an empty name matters: every text contains the empty string, so each book would
    // count as being about the author.
    const bool about =
        !own && !lower.isEmpty() &&
        (book.title.toLower().contains(lower) || book.description.value_or(QString()).toLower().contains(lower));
    if (!own && !about) continue;
    AuthorBookItem item;
    item.id = book.id;
    item.title = book.title;
    item.author = book.author ? *book.author : (own ? name : QString());
    item.description = book.description;
    item.categoryId = book.categoryId;
    item.thumbnailUrl = book.thumbnailUrl;
    item.coverUrl = book.coverUrl;
    (own ? profile.authoredBooks : profile.researchBooksAboutAuthor) << item;
  }

  try {
    const QList<ArticleModel> articles = co_await state->articles->fetchArticlesByAuthor(name);
    for (const ArticleModel& article : articles) {
      if (!article.isActive) continue;
      const AuthorArticleItem item = mapArticleToDto(article);
      (item.isStory() ? profile.authoredStories : profile.articlesAboutAuthor) << item;
    }
  } catch (const std::exception& error) {
    warn(QStringLiteral("the author's articles could not be fetched"), error);
  }

  std::optional<WikiExtractResult> wiki;
  try {
    wiki = co_await fetchExtract(state, name);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the encyclopedia could not be asked"), error);
  }

  // The time varies the related authors from one build to the next. The remainder keeps the seed
  // within 0 to 99,999, which fits the int that the answer stores it in.
  const qint64 seed = Clock::current().nowMs() % 100'000;
  // No category is given, so authors of all the active books can appear. Naming the member
  // directly on the returned value keeps the whole temporary alive for the loop; fetching the list
  // through a function of it would not, before C++23.
  for (const AuthorCircleItem& item :
       buildLocalAuthorCircles(kCircleCount, books, seed, std::nullopt, state->avatars).authors)
    if (item.name.toLower() != lower && profile.relatedAuthors.size() < kRelatedAuthorLimit)
      profile.relatedAuthors << item;

  profile.name = name;
  profile.initials = AuthorCatalogFallback::buildInitials(name);
  profile.avatarUrl = wiki ? wiki->pageImageUrl : std::nullopt;
  profile.biographySummary =
      wiki ? wiki->summaryText
           : QStringLiteral(
                 "Бұл парақшада %1 шығармалары, өмірбаяны, мақалалары, эсселері, естеліктері мен медиасы "
                 "жинақталған.")
                 .arg(name);
  if (wiki) {
    profile.biographySections = wiki->extractSections;
    profile.wikipediaUrl = wiki->pageUrl;
  }
  profile.webMaterials = outsideMaterials(name, wiki);
  co_return profile;
}

AuthorArticleItem AuthorService::mapArticleToDto(const ArticleModel& article) {
  AuthorArticleItem item;
  item.id = article.id;
  item.title = article.title;
  item.summary = article.summary;
  item.author = article.author;
  item.thumbnailUrl = article.thumbnailUrl ? article.thumbnailUrl : article.coverImageUrl;
  // An article without a type becomes "general", and so gets the label of an ordinary article
  // below.
  item.articleType = article.articleType.value_or(QStringLiteral("general"));
  item.articleTypeLabel = item.articleType.toLower() == u"story" ? QStringLiteral("Әңгіме") : QStringLiteral("Мақала");
  // Clamped in 64 bits before narrowing: a negative count becomes 0 and one above 2,147,483,647
  // stops there instead of changing its value in the cast.
  item.viewCount = int(std::clamp<qint64>(article.viewCount, 0, std::numeric_limits<int>::max()));
  return item;
}

// The encyclopedia card comes first and needs a page that was found. The four after it are search
// links made from the name alone; the sites are not asked whether they hold anything.
QList<AuthorWebMaterial> AuthorService::outsideMaterials(const QString& name,
                                                         const std::optional<WikiExtractResult>& wiki) {
  const ServerSettings& sites = ServerSettings::current();
  const QString search = component(name);
  QList<AuthorWebMaterial> out;
  const auto add = [&out](QString title, QString source, QString type, QString label, QString url,
                          std::optional<QString> snippet) {
    AuthorWebMaterial material;
    material.title = std::move(title);
    material.sourceName = std::move(source);
    material.materialType = std::move(type);
    material.materialTypeLabel = std::move(label);
    material.url = std::move(url);
    material.snippet = std::move(snippet);
    out << material;
  };
  if (wiki && !wiki->pageUrl.isEmpty()) {
    add(name + QStringLiteral(" — Қазақша Уикипедиядағы энциклопедиялық мақала"), QStringLiteral("Қазақша Уикипедия"),
        QStringLiteral("biography"), QStringLiteral("Өмірбаян · Энциклопедия"), wiki->pageUrl,
        wiki->summaryText.isEmpty() ? std::nullopt : std::optional<QString>(wiki->summaryText));
  }
  // Here and below, both values go into one `arg` call. Chained calls would search the inserted
  // text again, so a "%2" inside the first value would be taken for a placeholder.
  add(name + QStringLiteral(": шығармалары, өмірбаяны және зерттеу мақалалар"), sites.literaturePortalName,
      QStringLiteral("research"), QStringLiteral("Әдеби зерттеулер"),
      trimmedBase(sites.literaturePortalUrl) + QStringLiteral("/kz/search?q=") + search,
      QStringLiteral("«%1» %2 шығармашылығына арналған зерттеулер, эсселер мен әдеби талдаулар.")
          .arg(sites.literaturePortalNameLocative, name));
  add(name + QStringLiteral(" туралы танымдық мақалалар мен эсселер"),
      sites.newsPortalName + QStringLiteral(" ақпараттық порталы"), QStringLiteral("essay"),
      QStringLiteral("Эссе және таным"), trimmedBase(sites.newsPortalUrl) + QStringLiteral("/search?q=") + search,
      QStringLiteral("%1 порталында жарияланған %2 мұрасы, ұлттық руханият пен әдебиет хақындағы мақалалар.")
          .arg(sites.newsPortalName, name));
  add(name + QStringLiteral(" мұрасы және қазақ әдебиеті сыны"),
      sites.literaryNewspaperName + QStringLiteral(" газеті"), QStringLiteral("research"),
      QStringLiteral("Әдеби сын · Мақала"), trimmedBase(sites.literaryNewspaperUrl) + QStringLiteral("/?s=") + search,
      QStringLiteral("«%1» басылымындағы %2 шығармалары туралы сыни мақалалар мен естеліктер.")
          .arg(sites.literaryNewspaperName, name));
  add(name + QStringLiteral(" тұлғасы мен шығармашылық мұрасы"), sites.nationalNewspaperName, QStringLiteral("article"),
      QStringLiteral("Танымдық мақала"),
      trimmedBase(sites.nationalNewspaperUrl) + QStringLiteral("/search?q=") + search,
      QStringLiteral("Республикалық «%1» газетіндегі %2 жайлы зерттеулер мен тарихи-әдеби деректер.")
          .arg(sites.nationalNewspaperName, name));
  return out;
}

// --- Avatars and the encyclopedia ------------------------------------------------

QCoro::Task<std::optional<QString>> AuthorService::resolveAuthorAvatar(QString name) {
  const std::shared_ptr<State> state = state_;
  QString lookup = AuthorCatalogFallback::canonicalize(name);
  if (lookup.isEmpty()) lookup = name.trimmed();
  if (lookup.isEmpty()) co_return std::nullopt;
  // A remembered miss is returned as well, so an author known to have no picture is not asked
  // about again.
  if (const auto cached = state->avatars.constFind(lookup); cached != state->avatars.constEnd()) co_return *cached;
  try {
    // The title is encoded before it joins the path, so a slash in it becomes "%2F" and stays part
    // of one segment. `fromEncoded` takes the text as already encoded.
    const QUrl url =
        QUrl::fromEncoded(wikipediaBase().toUtf8() + "/api/rest_v1/page/summary/" + QUrl::toPercentEncoding(lookup));
    const HttpResponse response = co_await exchange(state->client, jsonRequest(url), kAvatarDeadlineMs);
    if (response.statusCode == 200) {
      if (std::optional<QString> source = readAvatarAnswer(response.body)) {
        state->avatars.insert(lookup, source);
        co_return source;
      }
    }
  } catch (const std::exception& error) {
    warn(QStringLiteral("the author's picture could not be looked up"), error);
  }
  // Every miss ends here, a failed request as well as a page without a picture, and is remembered
  // until `fetchExtract` stores a picture under the same name.
  state->avatars.insert(lookup, std::nullopt);
  co_return std::nullopt;
}

QCoro::Task<std::optional<WikiExtractResult>> AuthorService::fetchKazakhWikipediaProfile(QString name) {
  co_return co_await fetchExtract(state_, std::move(name));
}

// A failed request raises to the caller; another status, a missing page or one without text gives
// none.
QCoro::Task<std::optional<WikiExtractResult>> AuthorService::fetchExtract(std::shared_ptr<State> state, QString name) {
  // `explaintext` returns plain text in which headings stand as "== Title ==" lines, the form that
  // `readWikiExtract` cuts at. With `redirects` the page that comes back may bear another title
  // than the one asked for.
  const QUrl url = withQuery(QUrl(wikipediaBase() + QStringLiteral("/w/api.php")),
                             {{QStringLiteral("action"), QStringLiteral("query")},
                              {QStringLiteral("prop"), QStringLiteral("extracts|pageimages")},
                              {QStringLiteral("explaintext"), QStringLiteral("1")},
                              {QStringLiteral("piprop"), QStringLiteral("thumbnail")},
                              {QStringLiteral("pithumbsize"), QStringLiteral("500")},
                              {QStringLiteral("redirects"), QStringLiteral("1")},
                              {QStringLiteral("titles"), name},
                              {QStringLiteral("format"), QStringLiteral("json")},
                              {QStringLiteral("origin"), QStringLiteral("*")}});
  const HttpResponse response =
      co_await exchange(state->client, HttpRequest(QStringLiteral("GET"), url), kExtractDeadlineMs);
  if (response.statusCode != 200) co_return std::nullopt;
  std::optional<WikiExtractResult> result = readWikiExtract(response.body, name);
  // Stored only when there is a picture, so a page without one does not wipe out an earlier find.
  if (result && result->pageImageUrl) state->avatars.insert(name, result->pageImageUrl);
  co_return result;
}

// --- Media -----------------------------------------------------------------------

QCoro::Task<QList<UploadedMediaItem>> AuthorService::fetchAuthorMedia(AuthorProfileResponse profile) {
  const std::shared_ptr<State> state = state_;
  const std::optional<QString> country = co_await state->country();
  const std::optional<QString> token = co_await state->token();
  QList<std::pair<QString, QString>> query{{QStringLiteral("take"), QString::number(kMediaTake)}};
  if (isChina(country)) query.append({QStringLiteral("country"), QStringLiteral("CN")});
  const QUrl url = withQuery(QUrl(ApiConfig::apiUrl(QStringLiteral("/api/media/list"))), query);
  HttpRequest request = jsonRequest(url);
  // A guest's request goes out without the header rather than with an empty one.
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  const HttpResponse response = co_await exchange(state->client, std::move(request), kMediaDeadlineMs);
  // Media have no local substitute, so a bad status or an unreadable body is raised. An empty list
  // would look like an author without media.
  if (response.statusCode != 200)
    throw HttpException(HttpException::Kind::Protocol, url, QStringLiteral("Author media unavailable"));
  const std::optional<Json> rows = decodeBody(response.body);
  if (!rows) throw FormatError(QStringLiteral("Expected media list"));
  co_return matchAuthorMedia(*rows, profile, country);
}

// Takes the rows that link to one of the profile's articles or name the author in their texts. A
// quick test on the raw JSON comes first, and the row that was read in full is then tested again,
// which decides. The quick test must never be the stricter of the two, or rows would be lost. A
// bad row is skipped, but an answer that is not a list raises.
QList<UploadedMediaItem> AuthorService::matchAuthorMedia(const Json& rows, const AuthorProfileResponse& profile,
                                                         const std::optional<QString>& countryCode) {
  if (!rows.is_array()) throw FormatError(QStringLiteral("Expected media list"));
  // Spelled out because "\b" knows only ASCII letters unless Unicode properties are switched on.
  // The class lists lower-case letters alone, so the text must be lowered before matching.
  static const QString kBefore = QStringLiteral("(?:^|[^a-zа-яәіңғүұқөһ])");
  // One of the case endings may follow the name, and then no further letter: "абай" is found in
  // "абайдың өлеңі" but not in "абайтану", where a letter follows with or without an ending.
  static const QString kAfter = QStringLiteral(
      "(?:ның|нің|дың|дің|тың|тің|ға|ге|қа|ке|ды|ді|ты|ті|да|де|та|те|дан|ден|тан|тен|нан|нен|мен|бен|пен)?"
      "(?:$|[^a-zа-яәіңғүұқөһ])");
  // One pattern for all the names, compiled once for this profile.
  QStringList alternatives;
  QSet<QString> seenNames;
  for (const QString& raw : QStringList{profile.name} + profile.aliases) {
    const QString name = raw.toLower().trimmed();
    // Names of one or two characters would turn up in too many texts. Repeated ones would only
    // lengthen the pattern.
    if (name.size() < 3 || seenNames.contains(name)) continue;
    seenNames.insert(name);
    // Escaped so that the dot after an initial stands for a dot and not for any character.
    alternatives << QRegularExpression::escape(name);
  }
  // Without a usable name the pattern is empty, and an empty pattern matches every text. That is
  // why both places that match look at `alternatives` first.
  const QRegularExpression pattern(
      alternatives.isEmpty() ? QString() : kBefore + QStringLiteral("(?:") + alternatives.join(u'|') + u')' + kAfter);
  QSet<QString> articleIds;
  for (const QList<AuthorArticleItem>* list : {&profile.authoredStories, &profile.articlesAboutAuthor})
    for (const AuthorArticleItem& item : *list) articleIds.insert(item.id);

  QList<UploadedMediaItem> out;
  QHash<QString, qsizetype> at;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const std::optional<QString> id = author_values::nullableString(author_values::field(row, "id"));
    if (!id) continue;
    // Most rows are about someone else: a look at the raw texts (which hold
    // all that the read row would) settles them without reading the row.
    if (UploadedMediaItem::readCourseId(row)) continue;
    const std::optional<QString> link = record_values::textForm(row.value("articleId", Json()));
    if (!(link && articleIds.contains(link->trimmed()))) {
      if (alternatives.isEmpty()) continue;
      QStringList raw;
      for (const char* key : {"title", "topic", "introduction", "authorName", "author"})
        if (const auto it = row.find(key); it != row.end() && !it->is_null())
          raw << record_values::textForm(*it).value_or(QString());
      raw << QStringLiteral("Жаңа аудио Жаңа видео");  // the titles of untitled rows
      // The joining blank counts as a boundary in the pattern, so a name at the very start or end
      // of a field is still found.
      if (!pattern.match(raw.join(u' ').toLower()).hasMatch()) continue;
    }
    UploadedMediaItem item;
    try {
      item = UploadedMediaItem::fromServerJson(row);
    } catch (const std::exception&) {
      continue;
    }
    if (item.courseId && !item.courseId->trimmed().isEmpty()) continue;
    // Dropped only when both fail: an item that cannot be played in this country stays in the list
    // as long as it has some server status.
    if (!item.isPlayableForCountry(countryCode) && !item.hasAnyServerStatus()) continue;
    bool take = item.articleId && articleIds.contains(*item.articleId);
    if (!take && !alternatives.isEmpty()) {
      QStringList parts{item.title};
      if (item.topic) parts << *item.topic;
      if (item.introduction) parts << *item.introduction;
      for (const char* key : {"authorName", "author"})
        if (const auto it = row.find(key); it != row.end() && it->is_string())
          parts << fromStd(it->get_ref<const std::string&>());
      take = pattern.match(parts.join(u' ').toLower()).hasMatch();
    }
    if (!take) continue;
    // For a repeated id the later row replaces the earlier one in its place, so the list keeps the
    // order in which ids first appeared.
    if (const auto earlier = at.constFind(item.id); earlier != at.constEnd()) {
      out[*earlier] = std::move(item);
    } else {
      at.insert(item.id, out.size());
      out << std::move(item);
    }
  }
  return out;
}

// --- Readers -----------------------------------------------------------------------

std::optional<Json> AuthorService::decodeBody(const QByteArray& body) {
  try {
    return parseJsonBounded(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AuthorCirclesResponse> AuthorService::readCirclesAnswer(const QByteArray& body) {
  const std::optional<Json> decoded = decodeBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  return AuthorCirclesResponse::fromJson(*decoded);
}

std::optional<AuthorProfileResponse> AuthorService::readProfileAnswer(const QByteArray& body) {
  const std::optional<Json> decoded = decodeBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  AuthorProfileResponse profile = AuthorProfileResponse::fromJson(*decoded);
  // A nameless profile counts as no answer, which keeps an empty page out of the cache and lets
  // the local one take over where it may.
  if (profile.name.isEmpty()) return std::nullopt;
  return profile;
}

std::optional<QString> AuthorService::readAvatarAnswer(const QByteArray& body) {
  const std::optional<Json> decoded = decodeBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  const auto thumbnail = decoded->find("thumbnail");
  if (thumbnail == decoded->end() || !thumbnail->is_object()) return std::nullopt;
  const auto source = thumbnail->find("source");
  // `get_ref` throws when the value is of another type, so the test for a string has to come
  // first.
  if (source == thumbnail->end() || !source->is_string()) return std::nullopt;
  const QString url = fromStd(source->get_ref<const std::string&>()).trimmed();
  if (url.isEmpty()) return std::nullopt;
  return url;
}

// Blanks become underscores, as in the wiki's own page addresses. This has to precede the
// encoding, which would turn them into "%20" and leave nothing to replace.
QString AuthorService::wikipediaPageUrl(const QString& title) {
  QString underscored = title;
  underscored.replace(u' ', u'_');
  return wikipediaBase() + QStringLiteral("/wiki/") + component(underscored);
}

std::optional<WikiExtractResult> AuthorService::readWikiExtract(const QByteArray& body, const QString& name) {
  const std::optional<Json> decoded = decodeBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  const auto query = decoded->find("query");
  if (query == decoded->end() || !query->is_object()) return std::nullopt;
  const auto pages = query->find("pages");
  if (pages == query->end() || !pages->is_object() || pages->empty()) return std::nullopt;
  // The member names are page ids, not known beforehand, but one title was asked for, so the first
  // entry is the page. The test for an empty object above makes `begin` valid.
  const Json& page = pages->begin().value();
  // An unknown title still comes back as a page, with a "missing" member; its presence counts,
  // whatever its value.
  if (!page.is_object() || page.contains("missing")) return std::nullopt;

  // On a const object the index operator must not be given an absent key, hence `contains` first.
  // The title in the answer is preferred to the name for the link, as a redirect may have changed
  // it.
  const std::optional<QString> title = author_values::textOf(page.contains("title") ? &page["title"] : nullptr);
  const QString pageTitle = title ? *title : name;
  const QString extract =
      author_values::textOf(page.contains("extract") ? &page["extract"] : nullptr).value_or(QString()).trimmed();
  if (extract.isEmpty()) return std::nullopt;

  WikiExtractResult result;
  if (const auto thumbnail = page.find("thumbnail"); thumbnail != page.end() && thumbnail->is_object()) {
    if (const auto source = thumbnail->find("source"); source != thumbnail->end() && source->is_string()) {
      const QString url = fromStd(source->get_ref<const std::string&>()).trimmed();
      if (!url.isEmpty()) result.pageImageUrl = url;
    }
  }

  // The multiline option lets "^" and "$" match at each line. Any level from two equals signs up
  // is a heading, so "=== Title ===" opens a section of its own, beside the one above it and not
  // inside it.
  static const QRegularExpression heading(QStringLiteral("^==+\\s*(.+?)\\s*==+$"), QRegularExpression::MultilineOption);
  // Offsets into `extract`: `start` is at the first equals sign and `end` just past the last, so a
  // section's text runs from one heading's `end` to the next one's `start`.
  struct Heading {
    qsizetype start;
    qsizetype end;
    QString title;
  };
  QList<Heading> headings;
  for (auto it = heading.globalMatch(extract); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    headings.append({match.capturedStart(0), match.capturedEnd(0), match.captured(1).trimmed()});
  }
  // Text without headings becomes a single section under a general title, so the whole extract is
  // still shown.
  if (headings.isEmpty()) {
    result.summaryText = summaryOf(extract);
    result.extractSections.append({QStringLiteral("Өмірбаяны және шығармашылығы"), extract});
  } else {
    // What stands before the first heading. When the text opens with a heading this is empty, and
    // so is the summary, and no introductory section is added.
    const QString lead = extract.left(headings.first().start).trimmed();
    result.summaryText = summaryOf(lead);
    if (!lead.isEmpty()) result.extractSections.append({QStringLiteral("Қысқаша мәлімет"), lead});
    for (qsizetype i = 0; i < headings.size(); ++i) {
      // With one heading at 100 to 110 and the next starting at 400, the content is the 290
      // characters from 110 on. The last section runs to the end of the text.
      const qsizetype end = i + 1 < headings.size() ? headings[i + 1].start : extract.size();
      const QString content = extract.mid(headings[i].end, end - headings[i].end).trimmed();
      const QString lowerTitle = headings[i].title.toLower();
      // Leaves out very short sections and those on sources, links and "see also". The titles are
      // searched for the word stems, so plurals such as "сілтемелер" are caught too.
      if (content.size() < kSectionFloor || lowerTitle.contains(u"дереккөз") || lowerTitle.contains(u"сілтеме") ||
          lowerTitle.contains(u"тағы қара"))
        continue;
      result.extractSections.append({headings[i].title, content});
    }
  }
  result.pageUrl = wikipediaPageUrl(pageTitle);
  return result;
}

}  // namespace maralen
