/*
 * Builds a list of picture candidates without repeats and shows either one ResilientNetworkImage
 * fed with that list or one placeholder widget. sources_ is computed from localPath_ and config_,
 * and redraw() shows what rebuildSources() last computed, so the two run in that order. Two
 * coroutines work in the background: one asks the cache service to store the file, the other looks
 * up the stored path and redraws when the result changes the picture. Both hold the widget through
 * a QPointer; pending_ goes up before each is spawned and down when it resumes on a living widget.
 */
#include "widgets/article_thumbnail.h"

#include "services/article_thumbnail_cache_service.h"
#include "utils/async.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

namespace maralen {
namespace {

bool isAbsoluteLocalPath(const QString& text) {
  // A drive needs its slash: "C:/a.png" and "C:\a.png" match, "C:a.png" does not.
  static const QRegularExpression kDrive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
  return text.startsWith(u'/') || kDrive.match(text).hasMatch();
}

class OrderedSources {
 public:
  void add(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return;
    if (text.startsWith(QStringLiteral("file://"))) {
      put(text);
    } else if (isAbsoluteLocalPath(text) && QFileInfo::exists(text)) {
      put(QStringLiteral("file://") + text);
    } else {
      put(text);
    }
  }
  void put(const QString& text) {
    // The first occurrence wins, so a source keeps the earliest place any pass gave it.
    if (seen_.contains(text)) return;
    seen_.insert(text);
    list_ << text;
  }
  QStringList take() { return std::move(list_); }

 private:
  QStringList list_;
  QSet<QString> seen_;
};

bool sameArticleData(const ArticleModel& a, const ArticleModel& b) {
  return a.id == b.id && a.thumbnailUrl == b.thumbnailUrl && a.coverImageUrl == b.coverImageUrl &&
         a.contentJson == b.contentJson;
}

}  // namespace

ArticleThumbnail::ArticleThumbnail(Config config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  rebuildSources();
  redraw();
  resolveLocalPath();
  primeLocalCache();
}

ArticleThumbnail::~ArticleThumbnail() = default;

void ArticleThumbnail::setConfig(Config config) {
  const bool changed = !sameArticleData(config_.article, config.article) || config_.sources != config.sources;
  // Compared before config_ is overwritten. The old article's file must not head the new article's
  // candidates while its own look-up is running.
  if (config_.article.id != config.article.id) localPath_.reset();
  config_ = std::move(config);
  if (changed) primeLocalCache();
  resolveLocalPath();
  if (changed) {
    rebuildSources();
    redraw();
  }
}

QStringList ArticleThumbnail::buildSources(const std::optional<QString>& localPath, const QStringList& configured,
                                           const QStringList& bundled) {
  OrderedSources sources;
  if (localPath && !localPath->isEmpty() && QFileInfo::exists(*localPath))
    sources.put(QStringLiteral("file://") + *localPath);
  for (const QString& source : configured)
    if (source.trimmed().startsWith(QStringLiteral("assets/"))) sources.add(source);
  for (const QString& source : bundled) sources.add(source);
  // This pass meets the "assets/" sources again and drops them as repeats. Configured [a.jpg,
  // assets/b.png] with bundled [assets/c.png] gives assets/b.png, assets/c.png, a.jpg.
  for (const QString& source : configured) sources.add(source);
  return sources.take();
}

QString ArticleThumbnail::primeKey(const ArticleModel& article) {
  // A missing field leaves an empty slot: id "7", thumbnail "t", no cover and change "u" give
  // "7|t||u".
  return QStringList({article.id.trimmed(), article.thumbnailUrl.value_or(QString()),
                      article.coverImageUrl.value_or(QString()), article.updatedAt.value_or(QString())})
      .join(u'|');
}

QSize ArticleThumbnail::sizeHint() const {
  return {160, 90};
}

void ArticleThumbnail::rebuildSources() {
  sources_ = buildSources(localPath_, config_.sources, config_.article.bundledImageCandidates());
}

void ArticleThumbnail::redraw() {
  auto* box = static_cast<QVBoxLayout*>(layout());
  if (sources_.isEmpty()) {
    delete image_;
    image_ = nullptr;
    if (!placeholder_) {
      placeholder_ = config_.placeholder ? config_.placeholder() : new QWidget();
      box->addWidget(placeholder_);
    }
    placeholder_->show();
    update();
    return;
  }
  // After a redraw just one of image_ and placeholder_ exists; deleting a child widget also takes
  // it out of the layout.
  delete placeholder_;
  placeholder_ = nullptr;
  ResilientNetworkImage::Inputs inputs;
  inputs.urls = sources_;
  inputs.fit = config_.fit;
  inputs.alignment = config_.alignment;
  inputs.loadingPlaceholder = config_.placeholder;
  if (image_) {
    image_->setInputs(std::move(inputs));
  } else {
    image_ = new ResilientNetworkImage(std::move(inputs));
    box->addWidget(image_);
  }
  update();
}

void ArticleThumbnail::primeLocalCache() {
  const QString key = primeKey(config_.article);
  if (lastPrimeKey_ == key) return;
  // Stored before the work starts, so a second call with the same key does not spawn a second
  // fetch.
  lastPrimeKey_ = key;
  ++pending_;
  spawn(cacheLocallyAndRefresh(QPointer<ArticleThumbnail>(this), config_.article), QStringLiteral("article thumbnail"));
}

void ArticleThumbnail::resolveLocalPath() {
  ++pending_;
  spawn(resolveLocalPathOf(QPointer<ArticleThumbnail>(this), config_.article.id.trimmed()),
        QStringLiteral("article thumbnail path"));
}

QCoro::Task<void> ArticleThumbnail::cacheLocallyAndRefresh(QPointer<ArticleThumbnail> self, ArticleModel article) {
  auto caching = ArticleThumbnailCacheService::instance().cacheThumbnailForArticle(std::move(article));
  const bool written = co_await caching;
  // The widget may have been destroyed during the wait; then there is no counter left to lower
  // either.
  if (!self) co_return;
  --self->pending_;
  if (written) self->resolveLocalPath();
}

QCoro::Task<void> ArticleThumbnail::resolveLocalPathOf(QPointer<ArticleThumbnail> self, QString articleId) {
  auto looking = ArticleThumbnailCacheService::instance().localThumbnailPath(articleId);
  const std::optional<QString> path = co_await looking;
  if (!self) co_return;
  --self->pending_;
  // A look-up for an article the view no longer shows is dropped.
  if (self->config_.article.id.trimmed() != articleId) co_return;
  const bool hasFileSource = path && self->sources_.contains(QStringLiteral("file://") + *path);
  const bool fileExists = path && QFileInfo::exists(*path);
  // Even an unchanged path needs a rebuild when its file has appeared or vanished since the list
  // was built: a file now there but not listed gives false against true and goes on. With no path
  // before or now, both sides are false and nothing is redrawn.
  if (path == self->localPath_ && hasFileSource == fileExists) co_return;
  self->localPath_ = path;
  self->rebuildSources();
  self->redraw();
}

}  // namespace maralen
