#pragma once

#include "models/article_model.h"
#include "models/author_profile_model.h"
#include "models/book_model.h"
#include "models/uploaded_media_item.h"
#include "utils/app_error.h"
#include "utils/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class ArticleService;
class HttpClient;

// No profile of this author may be shown in this region, or none exists.
class AuthorProfileUnavailableException : public AppError {
 public:
  AuthorProfileUnavailableException();
};

// What the encyclopedia says about an author: the summary, the page's
// picture, the page's address and the biography cut into sections.
struct WikiExtractResult {
  QString summaryText;
  std::optional<QString> pageImageUrl;
  QString pageUrl;
  QList<AuthorBiographySection> extractSections;

  bool operator==(const WikiExtractResult&) const = default;
};

// Author names to pictures: a null picture is a look-up that found none.
using AuthorAvatarCache = QHash<QString, std::optional<QString>>;

// The author views' data: the rotating author row (circles), one author's
// profile, an author's picture and the media about an author. Circles and
// profiles come from the service's server, else from the local catalogue
// and the author's articles, except where the user's country is "CN" or
// cannot be told. Pictures and the biographies of local profiles come from
// the Kazakh encyclopedia; those requests carry no credentials, identity or
// country.
//
// One per application context; its caches (profiles, and pictures with
// their misses) last as long as it does. Nothing here raises to a caller
// for an answer of the wrong shape: every such answer gives its fallback.
class AuthorService {
 public:
  using CountryLookup = std::function<QCoro::Task<std::optional<QString>>()>;
  using TokenReader = std::function<QCoro::Task<std::optional<QString>>()>;

  // What the service works with; anything left empty is the process's own:
  // a routing client (6 s a try) over a non-raising account client over a
  // platform client, the network region service, the token store and an
  // article service of its own.
  struct Dependencies {
    std::shared_ptr<HttpClient> client;
    CountryLookup country;
    TokenReader token;
    std::shared_ptr<ArticleService> articles;
  };

  static constexpr int kCircleCount = 18;
  static constexpr int kRelatedAuthorLimit = 18;
  static constexpr int kMediaTake = 50;
  static constexpr qint64 kCirclesDeadlineMs = 10'000;
  static constexpr qint64 kProfileDeadlineMs = 14'000;
  static constexpr qint64 kMediaDeadlineMs = 12'000;
  static constexpr qint64 kAvatarDeadlineMs = 5'000;
  static constexpr qint64 kExtractDeadlineMs = 7'000;
  static constexpr int kSummaryLimit = 520;
  static constexpr int kSectionFloor = 30;

  static AuthorService& instance();
  explicit AuthorService(Dependencies dependencies = {});
  ~AuthorService();
  AuthorService(const AuthorService&) = delete;
  AuthorService& operator=(const AuthorService&) = delete;

  // The user's country, or none when it cannot be told.
  QCoro::Task<std::optional<QString>> detectCountryCode();
  // The server's row, else the local one, else (in "CN" or an unknown
  // country) the fixed empty one. Always asks for 18 authors.
  QCoro::Task<AuthorCirclesResponse> fetchAuthorCircles(std::optional<QString> categoryScope, QList<BookModel> books,
                                                        int seed);
  // Fails with AuthorProfileUnavailableException on 403 or 404, and in
  // "CN" or an unknown country when the server gives no profile; other
  // failures give the local profile.
  QCoro::Task<AuthorProfileResponse> fetchAuthorProfile(QString name, QList<BookModel> books,
                                                        bool forceRefresh = false);
  // Never fails; a miss is remembered too.
  QCoro::Task<std::optional<QString>> resolveAuthorAvatar(QString name);
  // Fails on a status other than 200 ("Author media unavailable"), a body
  // that is no list ("Expected media list") and on network errors.
  QCoro::Task<QList<UploadedMediaItem>> fetchAuthorMedia(AuthorProfileResponse profile);
  // None for an unusable answer; network errors and time-outs pass on.
  QCoro::Task<std::optional<WikiExtractResult>> fetchKazakhWikipediaProfile(QString name);

  // --- Readers and builders without I/O ---------------------------------
  // The body as UTF-8 JSON; none when it does not decode.
  static std::optional<Json> decodeBody(const QByteArray& body);
  // A 200 answer's circles; none unless the body is a JSON object.
  static std::optional<AuthorCirclesResponse> readCirclesAnswer(const QByteArray& body);
  // A 200 answer's profile; none unless it is an object with a name.
  static std::optional<AuthorProfileResponse> readProfileAnswer(const QByteArray& body);
  // The picture of a page-summary answer; none without one.
  static std::optional<QString> readAvatarAnswer(const QByteArray& body);
  // An action-interface answer about `name` cut into the summary and
  // sections; none for an unusable answer.
  static std::optional<WikiExtractResult> readWikiExtract(const QByteArray& body, const QString& name);
  // The author's media among the rows of the media list. Raises FormatError
  // ("Expected media list") when `rows` is no array.
  static QList<UploadedMediaItem> matchAuthorMedia(const Json& rows, const AuthorProfileResponse& profile,
                                                   const std::optional<QString>& countryCode);
  // The row built from the local catalogue: `count` authors chosen by a
  // generator seeded with `seed`, so one seed and one catalogue always give
  // the same row.
  static AuthorCirclesResponse buildLocalAuthorCircles(int count, const QList<BookModel>& books, qint64 seed,
                                                       const std::optional<QString>& category,
                                                       const AuthorAvatarCache& avatars = {});
  static AuthorArticleItem mapArticleToDto(const ArticleModel& article);
  // The encyclopedia's page address of a title.
  static QString wikipediaPageUrl(const QString& title);
  // The links to outside pages about an author, in their fixed order: the
  // encyclopedia's page (when there is one), two portals, two newspapers.
  static QList<AuthorWebMaterial> outsideMaterials(const QString& name, const std::optional<WikiExtractResult>& wiki);

 private:
  struct State;

  static QCoro::Task<AuthorProfileResponse> buildLocalAuthorProfile(std::shared_ptr<State> state, QString name,
                                                                    QList<BookModel> books);
  static QCoro::Task<std::optional<WikiExtractResult>> fetchExtract(std::shared_ptr<State> state, QString name);

  std::shared_ptr<State> state_;
};

}  // namespace maralen
