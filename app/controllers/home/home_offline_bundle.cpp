// The home's offline preparation: the one region check that turns it on by
// itself for a filtered network, the preparation (a full refresh, missing
// covers and thumbnails, every home image into the image cache, then the
// bookshelf's books), and the collection of the home's image addresses.
#include "controllers/home/home_page_state.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/book_repository.h"
#include "services/diagnostic_sanitizer.h"
#include "services/network_image_cache.h"
#include "services/network_region_service.h"
#include "utils/app_error.h"

#include <QDebug>
#include <QSet>
#include <QUrl>

#include <memory>

namespace maralen {

// Runs the offline preparation as one guarded job. maybeEnableChinaDefaultOffline starts it when
// the look-up answers CN, prepareOfflineBundle holds offlinePreparationRunning_ around it and
// turns an exception into a message, and runOfflinePreparation does the steps. The order of those
// steps matters: the refresh comes first to fill the rows, then covers, thumbnails and images are
// queued and awaited one after another. The lifetime token is tested after the waits, since the
// home can be disposed during them.
const QString HomePageState::kChinaOfflineStartedText =
    QStringLiteral("Қытай IP анықталды. Офлайн жүктеу автоматты басталды...");
const QString HomePageState::kOfflinePreparingText = QStringLiteral("Офлайнға деректер дайындалуда...");
const QString HomePageState::kOfflineErrorPrefix = QStringLiteral("Офлайн дайындау қатесі: ");
const QString HomePageState::kOfflineBooksTitle = QStringLiteral("Bookshelf офлайн жүктеу");
const QString HomePageState::kOfflineBooksQuestion =
    QStringLiteral("Bookshelf-тегі барлық кітап мәтіні мен суреттерін де жүктеп аламыз ба?");
const QString HomePageState::kOfflineBooksLater = QStringLiteral("Кейін");
const QString HomePageState::kOfflineBooksYes = QStringLiteral("Иә, жүктеу");

namespace {

bool isWebAddress(const QString& text) {
  return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// An insertion-ordered set of addresses.
class AddressSet {
 public:
  void addIfWeb(const QString& raw) {
    const QString text = raw.trimmed();
    if (!isWebAddress(text) || seen_.contains(text)) return;
    seen_.insert(text);
    list_ << text;
  }
  // Moves the list out while seen_ keeps its entries, so the set is used up after this call.
  QStringList take() { return std::move(list_); }

 private:
  QSet<QString> seen_;
  QStringList list_;
};

// An address for which sanitizeNetworkUrl gives nothing becomes an empty string, which addIfWeb
// then drops.
QString sanitizedWithBase(const std::optional<QString>& raw, const QString& base) {
  return sanitizeNetworkUrl(raw, base, true).value_or(QString());
}

// The error's own text, without the type name a log line carries.
QString errorMessage(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  // Reached for a null pointer and for exceptions not derived from std::exception, so the caller
  // must cope with an empty text.
  return QString();
}

void offlineLine(const QString& what) {
  qDebug().noquote() << QStringLiteral("[Home] offline: ") + what;
}

}  // namespace

// --- Region ------------------------------------------------------------------------

QCoro::Task<void> HomePageState::maybeEnableChinaDefaultOffline() {
  if (regionCheckDone_) co_return;
  // Set before the wait, so a second call during the look-up returns at once. It stays set after a
  // failed look-up, which is therefore not repeated here.
  regionCheckDone_ = true;
  const Lifetime alive = lifetime();
  std::optional<QString> code;
  try {
    NetworkRegionService region;
    QCoro::Task<std::optional<QString>> detecting = region.detectCountryCode();
    code = co_await detecting;
  } catch (...) {
    code.reset();
  }
  if (!alive) co_return;
  // An empty optional does not equal any string, so a failed look-up counts as not CN.
  const bool china = code == QStringLiteral("CN");
  update([&] {
    detectedCountryCode_ = code;
    if (china) isChinaDefaultOffline_ = true;
    mark(kOffline);
  });
  // Started on its own and not awaited: the region check ends while the preparation may still be
  // running.
  if (china) run(prepareOfflineBundle(true), QStringLiteral("automatic offline preparation"));
}

// --- Preparation ---------------------------------------------------------------------

bool HomePageState::hasBookToDownload(const QList<BookModel>& books) {
  for (const BookModel& book : books)
    if (!book.isDownloaded) return true;
  return false;
}

QString HomePageState::offlineReadyText(bool autoChinaDefault, int images, int articles) {
  return autoChinaDefault ? QStringLiteral(
                                "Офлайн режимі автоматты қосылды: %1 сурет және %2 мақала thumbnail "
                                "кэшке сақталды")
                                .arg(images)
                                .arg(articles)
                          : QStringLiteral("Басты бет дайын: %1 сурет және %2 мақала thumbnail кэшке сақталды")
                                .arg(images)
                                .arg(articles);
}

// Accepts one preparation at a time; a call during a running one returns without a message. The
// flag is cleared after success and failure alike. It stays set while the question and the
// bookshelf screen are awaited, because both belong to runOfflinePreparation.
QCoro::Task<void> HomePageState::prepareOfflineBundle(bool autoChinaDefault) {
  if (offlinePreparationRunning_ || isDisposed()) co_return;
  const Lifetime alive = lifetime();
  update([&] {
    offlinePreparationRunning_ = true;
    mark(kOffline);
  });
  postInfo(autoChinaDefault ? kChinaOfflineStartedText : kOfflinePreparingText);
  try {
    QCoro::Task<void> preparing = runOfflinePreparation(autoChinaDefault);
    co_await preparing;
  } catch (...) {
    if (alive) postError(kOfflineErrorPrefix + sanitizeUserVisibleError(errorMessage(std::current_exception())));
  }
  if (alive)
    update([&] {
      offlinePreparationRunning_ = false;
      mark(kOffline);
    });
}

QCoro::Task<void> HomePageState::runOfflinePreparation(bool autoChinaDefault) {
  const Lifetime alive = lifetime();
  // Awaited so that the loaders have had their turn before pictures are collected from the rows. A
  // cycle already running is joined, not doubled.
  QCoro::Task<void> refreshing = triggerRefresh(true);
  co_await refreshing;
  if (!alive) co_return;
  co_await sleep(kOfflinePauseMs);
  if (!alive) co_return;

  // Each task reads the rows as they are when it runs; a task that never
  // runs leaves its count at 0.
  const Completion<void> covers = queueHomeTask(
      QStringLiteral("offline-book-covers"),
      [this]() -> QCoro::Task<void> {
        // A copy, because books_ can be replaced while the caching is awaited.
        const QList<BookModel> books = books_;
        QCoro::Task<void> caching = BookRepository::instance().cacheMissingCovers(books, int(books.size()));
        co_await caching;
      },
      kOfflineTaskPriority);
  co_await covers;
  if (!alive) co_return;

  // The task and this coroutine both own the count, so it stays valid whichever of them ends
  // first.
  auto articleCount = std::make_shared<int>(0);
  const Completion<void> thumbnails = queueHomeTask(
      QStringLiteral("offline-article-covers"),
      [this, articleCount]() -> QCoro::Task<void> {
        const QList<ArticleModel> articles = articles_;
        QCoro::Task<int> caching =
            ArticleThumbnailCacheService::instance().cacheMissingThumbnails(articles, int(articles.size()));
        *articleCount = co_await caching;
      },
      kOfflineTaskPriority);
  co_await thumbnails;
  if (!alive) co_return;

  auto imageCount = std::make_shared<int>(0);
  const Completion<void> images = queueHomeTask(
      QStringLiteral("offline-images"),
      [this, imageCount]() -> QCoro::Task<void> {
        QCoro::Task<int> fetching = prefetchHomeImages(collectHomeImageUrls());
        *imageCount = co_await fetching;
      },
      kOfflineTaskPriority);
  co_await images;
  if (!alive) co_return;

  postSuccess(offlineReadyText(autoChinaDefault, *imageCount, *articleCount));

  bool downloadBooks = false;
  // The automatic run asks nothing and goes on when at least one book is not downloaded. The
  // manual run asks whatever the state of the books, and without a questionAsker_ the answer stays
  // no.
  if (autoChinaDefault) {
    downloadBooks = hasBookToDownload(books_);
  } else if (const QuestionAsker asker = questionAsker_) {
    QCoro::Task<bool> asking =
        asker(Question{kOfflineBooksTitle, kOfflineBooksQuestion, kOfflineBooksLater, kOfflineBooksYes});
    downloadBooks = co_await asking;
  }
  if (!downloadBooks || !alive) co_return;

  // A local copy, like asker above, so the callable in use survives a change of the member during
  // the wait.
  const ScreenOpener opener = screenOpener_;
  if (!opener) co_return;
  HomeScreenRequest request;
  request.kind = HomeScreenRequest::Kind::BookshelfDownloadAll;
  QCoro::Task<void> shelf = opener(std::move(request));
  co_await shelf;
  // Not awaited: the preparation ends here while the new cycle runs.
  if (alive) triggerRefresh();
}

// --- Images --------------------------------------------------------------------------

QStringList HomePageState::collectHomeImageUrls() const {
  return collectHomeImageUrls(banners_, categories_, books_, articles_);
}

QStringList HomePageState::collectHomeImageUrls(const QList<BannerItem>& banners, const QList<BookCategory>& categories,
                                                const QList<BookModel>& books, const QList<ArticleModel>& articles) {
  const QString base = ApiConfig::primaryBaseUrl();
  AddressSet out;
  // Only Network banners hold an address to fetch. Asset banners, such as the default ones, point
  // at a bundled picture and are passed over.
  for (const BannerItem& banner : banners)
    if (banner.imageType == BannerImageType::Network) out.addIfWeb(sanitizedWithBase(banner.imageData, base));
  for (const BookCategory& category : categories) out.addIfWeb(resolveCategoryIconUrl(category).value_or(QString()));
  for (const BookModel& book : books) {
    // The cover is used only when the thumbnail is missing or empty, so a book adds one address at
    // most.
    const std::optional<QString>& picture =
        book.thumbnailUrl && !book.thumbnailUrl->isEmpty() ? book.thumbnailUrl : book.coverUrl;
    out.addIfWeb(sanitizedWithBase(picture, base));
  }
  for (const ArticleModel& article : articles) {
    // Candidates come in the order of their paths, so the body (parsed only
    // when needed, it is the costly one) matters only when the two
    // addresses give fewer than two.
    QStringList candidates = ArticleModel::resolveUrlCandidates({article.thumbnailUrl, article.coverImageUrl});
    if (candidates.size() < 2)
      candidates =
          ArticleModel::resolveUrlCandidates({article.thumbnailUrl, article.coverImageUrl,
                                              ArticleModel::extractFirstImageFromContent(article.contentJson)});
    // With three candidates the third is left out; with one, only that one is added.
    for (qsizetype i = 0; i < candidates.size() && i < 2; ++i) out.addIfWeb(candidates[i]);
  }
  return out.take();
}

// Loads the images one after another. A failure is logged and the rest go on, and the result
// counts only images that came back non-null.
QCoro::Task<int> HomePageState::prefetchHomeImages(QStringList urls) {
  const Lifetime alive = lifetime();
  int count = 0;
  for (const QString& text : urls) {
    if (!alive) break;
    const QUrl url(text);
    // Text starting with // passes although it has no scheme, while a relative path such as
    // images/a.png is skipped.
    if (!url.isValid() || (url.scheme().isEmpty() && !text.startsWith(QLatin1String("//")))) continue;
    try {
      QCoro::Task<QImage> loading = NetworkImageCache::load(url);
      const QImage image = co_await loading;
      if (alive && !image.isNull()) ++count;
    } catch (...) {
      offlineLine(QStringLiteral("an image failed: %1").arg(describeException(std::current_exception())));
    }
  }
  co_return count;
}

// Tries the four fields in order and returns the first usable one. With base B, a value
// icons/a.png gives B/icons/a.png, /icons/a.png gives the same, and a.png gives B/a.png. A bare
// word such as star has neither a slash nor an image ending, so the next field is tried; when no
// field fits, the result is empty.
std::optional<QString> HomePageState::resolveCategoryIconUrl(const BookCategory& category) {
  const QString base = ApiConfig::primaryBaseUrl();
  for (const std::optional<QString>& candidate :
       {category.iconUrl, category.thumbnailUrl, category.coverUrl, std::optional<QString>(category.icon)}) {
    if (!candidate) continue;
    const QString trimmed = candidate->trimmed();
    if (trimmed.isEmpty()) continue;
    const QString value = sanitizeNetworkUrl(trimmed, base, false).value_or(trimmed);
    // These tests must come before the slash test below: asset paths, full addresses and // forms
    // contain slashes too, and would get the base put in front of them.
    if (value.startsWith(QLatin1String("assets/")) || isWebAddress(value)) return value;
    if (value.startsWith(QLatin1String("//"))) return QStringLiteral("https:") + value;
    if (value.contains(u'/')) return value.startsWith(u'/') ? base + value : base + u'/' + value;
    // Lowercase serves the comparison only; the value keeps its own case, so Star.PNG gives the
    // base followed by /Star.PNG.
    const QString lower = value.toLower();
    for (const char* ending : {".svg", ".png", ".jpg", ".jpeg", ".webp"})
      if (lower.endsWith(QLatin1String(ending))) return base + u'/' + value;
  }
  return std::nullopt;
}

}  // namespace maralen
