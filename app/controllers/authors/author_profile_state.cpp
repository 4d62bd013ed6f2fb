/*
 * Loads an author's profile and then the author's media, and derives from them the tabs, counts,
 * texts and records that the page shows. loadProfile picks the books, asks the service and on
 * success starts loadMedia without waiting for it. Each coroutine holds a request number and
 * compares it after its awaits, so a newer load or setProfile silently outdates it. Whatever
 * replaces the profile or the media must also drop the cached counts before it signals the change.
 */
#include "controllers/authors/author_profile_state.h"

#include "platform/url_launcher.h"
#include "services/author_service.h"
#include "services/book_repository.h"

#include <QDebug>
#include <QUrl>

namespace maralen {
namespace {

// The order here is the order of the tabs and also the index into counts_, whose size of 4 has to
// match this list.
constexpr AuthorMaterialKind kKinds[] = {AuthorMaterialKind::article, AuthorMaterialKind::essay,
                                         AuthorMaterialKind::memoir, AuthorMaterialKind::media};

QString counted(const QString& label, int count) {
  return label + QStringLiteral(" (") + QString::number(count) + u')';
}

}  // namespace

const QString AuthorProfileState::kProfileError = QStringLiteral("Автор деректерін жүктеу мүмкін болмады.");
const QString AuthorProfileState::kMediaError = QStringLiteral("Медианы жүктеу мүмкін болмады.");
const QString AuthorProfileState::kEmptyNote = QStringLiteral("Бұл бөлімге материал әлі қосылмаған.");
const QString AuthorProfileState::kNoWorksNote = QStringLiteral(
    "Бұл автордың өз атымен сақталған жеке кітабы табылмады. Төменнен өмірбаяны мен зерттеу материалдарын оқи "
    "аласыз.");

AuthorProfileState::AuthorProfileState(AuthorProfileInputs inputs, AuthorService* service, bool startLoading,
                                       QObject* parent)
    : ScreenState(parent), inputs_(std::move(inputs)), service_(service ? service : &AuthorService::instance()) {
  if (startLoading) run(loadProfile(false), QStringLiteral("author page: profile"));
}

AuthorProfileState::~AuthorProfileState() = default;

// A loaded profile wins over everything else, so a refresh that is running or has failed leaves
// the page standing. The error body appears only when there is no profile to fall back on.
AuthorProfileState::Body AuthorProfileState::body() const {
  if (profile_) return Body::Page;
  if (error_ && !loading_) return Body::Error;
  return Body::Loading;
}

QString AuthorProfileState::title() const {
  return profile_ ? profile_->name : inputs_.authorName;
}

std::optional<QString> AuthorProfileState::avatarUrl() const {
  // A blank address counts as missing and lets the opener's picture through; the text returned is
  // not trimmed.
  if (profile_ && profile_->avatarUrl && !profile_->avatarUrl->trimmed().isEmpty()) return profile_->avatarUrl;
  if (inputs_.avatarUrl && !inputs_.avatarUrl->trimmed().isEmpty()) return inputs_.avatarUrl;
  return std::nullopt;
}

QCoro::Task<QList<BookModel>> AuthorProfileState::chooseBooks() {
  // Only presence counts: an empty list from the opener is used as it is, and the stored books are
  // not read.
  if (inputs_.localBooks) co_return *inputs_.localBooks;
  try {
    // Waits for the stream's first event, a list or an error, whichever callback comes first. The
    // stream is held in this coroutine's frame, so it lives through the wait. After the await only
    // locals are used, which is why no lifetime test is needed here.
    auto stream = std::make_shared<WatchStream<QList<BookModel>>>(BookRepository::instance().watchBooks());
    Completion<QList<BookModel>> first;
    stream->listen([first](const QList<BookModel>& books) mutable { first.complete(books); },
                   [first](std::exception_ptr error) mutable { first.fail(error); });
    QList<BookModel> books = co_await first;
    co_return books;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[Authors] the stored books could not be read:" << error.what();
  }
  // Unreadable books don't stop the page: the profile is then asked for with an empty list.
  co_return QList<BookModel>();
}

QCoro::Task<void> AuthorProfileState::loadProfile(bool forceRefresh) {
  const Lifetime alive = lifetime();
  const int request = ++profileRequest_;
  // Media still loading belongs to the profile about to be replaced. Its coroutine will return
  // without touching mediaLoading_, so the flag has to be cleared here.
  ++mediaRequest_;
  loading_ = true;
  mediaLoading_ = false;
  error_.reset();
  emit profileChanged();
  QList<BookModel> books = co_await chooseBooks();
  if (!alive || request != profileRequest_) co_return;
  std::optional<AuthorProfileResponse> loaded;
  try {
    loaded = co_await service_->fetchAuthorProfile(inputs_.authorName, books, forceRefresh);
  } catch (const std::exception& failure) {
    if (!alive || request != profileRequest_) co_return;
    qWarning().noquote() << "[Authors] the profile did not load:" << failure.what();
    // profile_ and books_ are left alone, so a failed refresh keeps the earlier pair.
    error_ = kProfileError;
    loading_ = false;
    emit profileChanged();
    co_return;
  }
  if (!alive || request != profileRequest_) co_return;
  // The books are stored only together with the profile that was fetched with them, so toBookModel
  // doesn't search a list from another load.
  books_ = std::move(books);
  profile_ = std::move(*loaded);
  // Must come before the signal, as a view that rebuilds on it would otherwise read the old
  // counts.
  counts_.reset();
  loading_ = false;
  emit profileChanged();
  // loadMedia takes its profile by value, so its copy stays valid even if profile_ is replaced
  // while the media is loading.
  run(loadMedia(*profile_), QStringLiteral("author page: media"));
}

QCoro::Task<void> AuthorProfileState::loadMedia(AuthorProfileResponse profile) {
  const Lifetime alive = lifetime();
  const int request = ++mediaRequest_;
  mediaLoading_ = true;
  mediaError_.reset();
  emit mediaChanged();
  QList<UploadedMediaItem> items;
  try {
    items = co_await service_->fetchAuthorMedia(std::move(profile));
  } catch (const std::exception& failure) {
    if (!alive || request != mediaRequest_) co_return;
    qWarning().noquote() << "[Authors] the media did not load:" << failure.what();
    // media_ is not cleared on failure, so items from an earlier load remain beside the error.
    mediaLoading_ = false;
    mediaError_ = kMediaError;
    emit mediaChanged();
    co_return;
  }
  if (!alive || request != mediaRequest_) co_return;
  media_ = std::move(items);
  counts_.reset();
  mediaLoading_ = false;
  emit mediaChanged();
}

void AuthorProfileState::setProfile(AuthorProfileResponse profile, QList<BookModel> books,
                                    QList<UploadedMediaItem> media) {
  // Outdates both kinds of load. Since an outdated load returns without resetting its flags or
  // errors, they are all settled below.
  ++profileRequest_;
  ++mediaRequest_;
  profile_ = std::move(profile);
  books_ = std::move(books);
  media_ = std::move(media);
  counts_.reset();
  loading_ = false;
  mediaLoading_ = false;
  error_.reset();
  mediaError_.reset();
  emit profileChanged();
  emit mediaChanged();
}

void AuthorProfileState::selectTab(const QString& key) {
  if (key == tab_) return;
  // Only a key that tabs() offers is accepted; an unknown one leaves the selection and sends no
  // signal.
  for (const AuthorTabChip& chip : tabs())
    if (chip.key == key) {
      tab_ = key;
      emit tabChanged();
      return;
    }
}

QList<AuthorTabChip> AuthorProfileState::tabs() const {
  // An empty profile stands in until one is loaded, so the chips exist from the start, with "(0)"
  // on those of the material kinds.
  const AuthorProfileResponse empty;
  const AuthorProfileResponse& p = profile_ ? *profile_ : empty;
  QList<AuthorTabChip> out{
      {QStringLiteral("all"), QStringLiteral("Барлығы")},
      {QStringLiteral("works"), counted(QStringLiteral("Шығармалары"), p.totalWorksCount())},
      {QStringLiteral("biography"), counted(QStringLiteral("Өмірбаяны"), int(p.biographySections.size()))}};
  for (AuthorMaterialKind kind : kKinds) out.append({kindKey(kind), counted(kindLabel(kind), materialCount(kind))});
  return out;
}

// The materials counter takes profile.materials() alone, while the tab counts add web materials,
// research books and media items. The numbers of the two therefore need not agree.
QList<AuthorCounter> AuthorProfileState::counters() const {
  const AuthorProfileResponse empty;
  const AuthorProfileResponse& p = profile_ ? *profile_ : empty;
  return {{int(p.authoredBooks.size()), QStringLiteral("Кітаптары")},
          {int(stories(p).size()), QStringLiteral("Әңгімелері")},
          {int(p.materials().size()), QStringLiteral("Материалдар")},
          {materialCount(AuthorMaterialKind::media), QStringLiteral("Медиа")}};
}

bool AuthorProfileState::showsWorks() const {
  return tab_ == u"all" || tab_ == u"works";
}

bool AuthorProfileState::showsBiography() const {
  return tab_ == u"all" || tab_ == u"biography";
}

bool AuthorProfileState::showsMaterial(AuthorMaterialKind kind) const {
  return tab_ == u"all" || tab_ == kindKey(kind);
}

int AuthorProfileState::materialCount(AuthorMaterialKind kind) const {
  if (!profile_) return 0;
  // Filled on the first question after a reset. Each count walks the profile's lists, and one page
  // asks for the same counts several times.
  if (!counts_) {
    std::array<int, 4> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = materialCount(*profile_, kKinds[i], int(media_.size()));
    counts_ = counts;
  }
  for (std::size_t i = 0; i < counts_->size(); ++i)
    if (kKinds[i] == kind) return (*counts_)[i];
  // Reached only by a kind that kKinds does not list; it is counted afresh each time.
  return materialCount(*profile_, kind, int(media_.size()));
}

// Media items count only towards media, and research books about the author only towards articles.
// With 3 articles, 2 web materials of the article kind and 1 research book, article gives 3 + 2 +
// 1 = 6.
int AuthorProfileState::materialCount(const AuthorProfileResponse& profile, AuthorMaterialKind kind, int mediaItems) {
  int count = int(materialsOf(profile, kind).size()) + int(webMaterials(profile, kind).size());
  if (kind == AuthorMaterialKind::media) count += mediaItems;
  if (kind == AuthorMaterialKind::article) count += int(profile.researchBooksAboutAuthor.size());
  return count;
}

QList<AuthorWebMaterial> AuthorProfileState::webMaterials(const AuthorProfileResponse& profile,
                                                          AuthorMaterialKind kind) {
  QList<AuthorWebMaterial> out;
  for (const AuthorWebMaterial& material : profile.webMaterials)
    if (material.materialType.toLower() != u"biography" && material.materialKind() == kind) out << material;
  return out;
}

QList<AuthorArticleItem> AuthorProfileState::materialsOf(const AuthorProfileResponse& profile,
                                                         AuthorMaterialKind kind) {
  QList<AuthorArticleItem> out;
  for (const AuthorArticleItem& item : profile.materials())
    if (item.materialKind() == kind) out << item;
  return out;
}

QList<AuthorWebMaterial> AuthorProfileState::biographyMaterials(const AuthorProfileResponse& profile) {
  QList<AuthorWebMaterial> out;
  for (const AuthorWebMaterial& material : profile.webMaterials)
    if (material.materialType.toLower() == u"biography") out << material;
  return out;
}

QList<AuthorArticleItem> AuthorProfileState::stories(const AuthorProfileResponse& profile) {
  QList<AuthorArticleItem> out;
  // Being listed among the authored stories is not enough: an item must also report itself as a
  // story, so the counter can be lower than the list's length.
  for (const AuthorArticleItem& item : profile.authoredStories)
    if (item.isStory()) out << item;
  return out;
}

// These texts double as tab keys: tabs() offers them, selectTab stores them and showsMaterial
// compares against them. They must stay distinct from "all", "works" and "biography".
QString AuthorProfileState::kindKey(AuthorMaterialKind kind) {
  switch (kind) {
    case AuthorMaterialKind::article: return QStringLiteral("article");
    case AuthorMaterialKind::essay: return QStringLiteral("essay");
    case AuthorMaterialKind::memoir: return QStringLiteral("memoir");
    case AuthorMaterialKind::media: return QStringLiteral("media");
  }
  return QStringLiteral("article");
}

QString AuthorProfileState::kindLabel(AuthorMaterialKind kind) {
  switch (kind) {
    case AuthorMaterialKind::article: return QStringLiteral("Мақалалар");
    case AuthorMaterialKind::essay: return QStringLiteral("Эсселер");
    case AuthorMaterialKind::memoir: return QStringLiteral("Естеліктер");
    case AuthorMaterialKind::media: return QStringLiteral("Медиа");
  }
  return QString();
}

QString AuthorProfileState::materialSubtitle(AuthorMaterialKind kind) const {
  if (kind == AuthorMaterialKind::media) return QStringLiteral("Авторға қатысты аудио мен видео");
  // title() gives the opener's name until the profile is loaded, so this line can change once it
  // arrives.
  return title() + QStringLiteral(" жазған және автор туралы материалдар");
}

QString AuthorProfileState::worksSubtitle() const {
  return title() + QStringLiteral(" қаламынан туған кітаптар мен әңгімелер");
}

QString AuthorProfileState::subtitleLine() const {
  if (!profile_) return QString();
  QString line = profile_->subtitle.trimmed();
  const QString years = profile_->birthDeathYears.value_or(QString()).trimmed();
  // The separator appears only between two non-empty parts: "Ақын" and "1900–1970" give "Ақын ·
  // 1900–1970", while the years without a subtitle stand alone.
  if (!years.isEmpty()) line = line.isEmpty() ? years : line + QStringLiteral(" · ") + years;
  return line;
}

QString AuthorProfileState::mediaLabel(const UploadedMediaItem& item) {
  // There is no third label: whatever is not audio is called video.
  return item.isAudio() ? QStringLiteral("Аудио") : QStringLiteral("Видео");
}

// A held book is returned whole, with its download state and reading progress. Otherwise the
// record is built from the item's few fields, and the rest is set to say that nothing has been
// downloaded or read yet.
BookModel AuthorProfileState::toBookModel(const AuthorBookItem& item) const {
  for (const BookModel& book : books_)
    if (book.id == item.id) return book;
  BookModel book;
  book.id = item.id;
  book.title = item.title;
  book.categoryId = item.categoryId;
  book.thumbnailUrl = item.thumbnailUrl;
  book.coverUrl = item.coverUrl;
  book.author = item.author;
  book.description = item.description;
  book.updatedAt = 0;
  book.deleted = false;
  book.isActive = true;
  book.createdAt = QString();
  book.imagePaths = {};
  book.downloadStatus = 0;
  book.readingStatus = 0;
  book.progressPercentage = 0;
  book.isDownloaded = false;
  book.readingProgress = 0.0;
  return book;
}

// The item carries no flags or categories, so the article is given as active, neither featured nor
// special, and without categories.
ArticleModel AuthorProfileState::toArticleModel(const AuthorArticleItem& item) {
  ArticleModel article;
  article.id = item.id;
  article.title = item.title;
  article.summary = item.summary;
  article.author = item.author;
  article.thumbnailUrl = item.thumbnailUrl;
  article.articleType = item.articleType;
  article.viewCount = item.viewCount;
  article.isFeatured = false;
  article.isSpecial = false;
  article.isActive = true;
  article.categories = {};
  return article;
}

void AuthorProfileState::openAuthorBook(const AuthorBookItem& item) {
  if (isDisposed()) return;
  // A new object is made for each opening, so what the receiver changes in it does not reach
  // books_.
  emit openBookRequested(std::make_shared<BookModel>(toBookModel(item)));
}

void AuthorProfileState::openAuthorArticle(const AuthorArticleItem& item) {
  if (isDisposed()) return;
  emit openArticleRequested(toArticleModel(item));
}

// A text without a scheme parses as a valid but relative address and ends at the first test.
// Schemes such as "mailto" or "file" end at the second, and an address without a host at the
// third.
std::optional<QUrl> AuthorProfileState::externalUrl(const QString& text) {
  const QUrl url(text.trimmed());
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return url;
}

bool AuthorProfileState::openExternalUrl(const QString& text) {
  const std::optional<QUrl> url = externalUrl(text);
  if (!url) return false;
  // A refusal of the platform is not the reader's concern: nothing to say.
  UrlLauncher::current().openUrl(*url);
  // True means that the address was accepted and passed on, not that a browser opened.
  return true;
}

// The item is taken by value because the coroutine can outlast the caller's own object while it
// waits for the country.
QCoro::Task<void> AuthorProfileState::openMedia(UploadedMediaItem item) {
  const Lifetime alive = lifetime();
  std::optional<QString> country;
  try {
    country = co_await service_->detectCountryCode();
  } catch (const std::exception& error) {
    // Not knowing the country doesn't stop the opening: the signal goes out with none, and the
    // receiver has to cope with that.
    qWarning().noquote() << "[Authors] the country could not be told:" << error.what();
  }
  // Placed after the try block so that it covers both the answer and the failure before the signal
  // is sent.
  if (!alive) co_return;
  emit openMediaRequested(item, country, mediaLabel(item));
}

}  // namespace maralen
