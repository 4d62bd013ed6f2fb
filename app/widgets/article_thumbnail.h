#pragma once

#include "models/article_model.h"
#include "widgets/resilient_network_image.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// The picture of an article card. It tries, in order: the thumbnail file
// this machine keeps for the article, the caller's built-in pictures
// ("assets/..."), the article's own built-in pictures, then every source the
// caller gave; a candidate that fails gives way to the next. Shown, it asks
// the thumbnail cache to fetch the file once per change of the article's
// picture data, and switches to the file once there is one. Without any
// source, and while a picture loads, it shows the caller's placeholder.
class ArticleThumbnail : public QWidget {
  Q_OBJECT

 public:
  struct Config {
    ArticleModel article;
    // Normally the article's getThumbnailUrlCandidates().
    QStringList sources;
    ResilientNetworkImage::Fit fit = ResilientNetworkImage::Fit::Cover;
    Qt::Alignment alignment = Qt::AlignCenter;
    // Made when shown; an empty box when null.
    std::function<QWidget*()> placeholder;
  };

  explicit ArticleThumbnail(Config config, QWidget* parent = nullptr);
  ~ArticleThumbnail() override;

  // The same place now shows this configuration.
  void setConfig(Config config);
  const Config& config() const { return config_; }

  // The candidates in the order tried.
  const QStringList& sources() const { return sources_; }
  const std::optional<QString>& localPath() const { return localPath_; }
  // The picture view, or null while the placeholder stands alone.
  ResilientNetworkImage* image() const { return image_; }
  QWidget* placeholderView() const { return placeholder_; }
  // Background work of this view still running (cache fetches, path
  // look-ups).
  int pendingWork() const { return pending_; }

  // The ordered candidates: "file://" + the local file when it exists, the
  // configured "assets/" sources, the bundled pictures, then every
  // configured source; each trimmed, blank ones dropped, existing absolute
  // local paths as "file://" paths, repeats dropped.
  static QStringList buildSources(const std::optional<QString>& localPath, const QStringList& configured,
                                  const QStringList& bundled);
  // The article's id, thumbnail and cover addresses and change, joined by
  // "|": what the cache is asked again for.
  static QString primeKey(const ArticleModel& article);

  QSize sizeHint() const override;

 private:
  void rebuildSources();
  void redraw();
  void primeLocalCache();
  void resolveLocalPath();

  static QCoro::Task<void> cacheLocallyAndRefresh(QPointer<ArticleThumbnail> self, ArticleModel article);
  static QCoro::Task<void> resolveLocalPathOf(QPointer<ArticleThumbnail> self, QString articleId);

  Config config_;
  std::optional<QString> localPath_;
  QStringList sources_;
  std::optional<QString> lastPrimeKey_;
  ResilientNetworkImage* image_ = nullptr;
  QWidget* placeholder_ = nullptr;
  int pending_ = 0;
};

}  // namespace maralen
