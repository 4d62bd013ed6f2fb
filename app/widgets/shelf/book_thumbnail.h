#pragma once

#include "models/book_model.h"

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace maralen {

class BookDownloadAnimation;

// The cover of a book, filling its box and cropped to it, with rounded
// corners. It tries its candidates in order, one at a time: the cover file
// cached on this machine, the built-in pictures (when asked), then the
// book's remote addresses; a candidate that fails to load gives way to the
// next after the frame, at most one per frame, and the last failure leaves
// a drawn placeholder. Showing a cover asks the repository to cache it on
// disk once per change of the book's cover data, and switches to the local
// file once there is one. Pictures are decoded on a worker at the box's
// width in device pixels.
//
// Over the cover it may carry a cloud badge (a book neither downloaded nor
// downloading) or, while the book downloads, a dark layer with the download
// animation. A tap runs `onTap` and emits tapped().
class BookThumbnail : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    double cornerRadius = kDefaultCornerRadius;
    bool useBuiltInCover = false;
    bool showDownloadBadge = false;
    bool isDownloading = false;
    double downloadProgress = 0;
    std::function<void()> onTap;
  };
  static constexpr double kDefaultCornerRadius = 8;

  // What the cover area shows.
  enum class Shown { Placeholder, Loading, Picture };

  BookThumbnail(const BookModel& book, double cornerRadius = 0, QWidget* parent = nullptr);
  BookThumbnail(const BookModel& book, Options options, QWidget* parent = nullptr);
  ~BookThumbnail() override;

  // The same place now shows `book` (or the same book with new data).
  void setBook(const BookModel& book);
  void setUseBuiltInCover(bool use);
  void setShowDownloadBadge(bool show);
  void setDownloading(bool isDownloading, double progress = 0);
  void setOnTap(std::function<void()> onTap);
  // Asks the repository for the stored cover path again, as after a books
  // change; redraws only when the path or the file's signature changed.
  void refreshLocalCover();

  const BookModel& book() const { return book_; }
  const Options& options() const { return options_; }

  // The remote candidates of a book without a cached file or built-in
  // pictures, best first.
  static QStringList coverCandidates(const BookModel& book);
  // The candidates in the order tried: the cached file, the built-in
  // pictures when `useBuiltInCover`, the book's thumbnail and cover
  // addresses and its absolute thumbnail address (`thumbnailUrl`).
  static QStringList candidatesFor(const BookModel& book, const std::optional<QString>& localCoverPath,
                                   bool useBuiltInCover, const QString& thumbnailUrl);
  // `url` with its query parameter "v" set to `updatedAt` (other parameters
  // kept), for http(s) addresses of a book that has a change instant.
  static QString appendVersionQuery(const QString& url, qint64 updatedAt);
  // What the disk caching is asked again for: id, addresses and change.
  static QString coverCacheKey(const BookModel& book);
  // "<path>:<length>:<modified ms>"; the path alone when the status cannot
  // be read; none without a path or file.
  static std::optional<QString> localCoverFileSignature(const std::optional<QString>& path);
  // The overlay's text: the progress as a truncated percentage ("99%").
  static QString percentText(double progress);

  const QStringList& sources() const { return sources_; }
  int sourceIndex() const { return sourceIndex_; }
  bool advanceQueued() const { return advanceQueued_; }
  Shown shown() const { return shown_; }
  // How many faces were drawn on a worker, to be copied on later paints.
  int faceDrawings() const { return faceDrawings_; }
  // Whether a paint now copies a face drawn for what the view shows.
  bool copiesItsFace() const;
  // The picture drawn, when one is.
  QImage picture() const { return picture_; }
  const std::optional<QString>& localCoverPath() const { return localCoverPath_; }
  const std::optional<QString>& localCoverSignature() const { return localCoverSignature_; }
  const std::optional<QMap<QString, QString>>& networkHeaders() const { return networkHeaders_; }
  // The width pictures are decoded at: the box's, in device pixels.
  int decodeWidth() const;
  bool showsBadge() const;
  BookDownloadAnimation* downloadAnimation() const { return animation_; }
  // The candidate index of each frame that drew one, a new entry whenever
  // it changed; cleared by each rebuild of the candidates.
  const std::vector<int>& indicesDrawn() const { return indicesDrawn_; }

  // Work done in this application context, for tests and benchmarks.
  struct Stats {
    int resolutions = 0;    // stored-path look-ups in the database
    int cacheRequests = 0;  // disk caching asked of the repository
  };
  static Stats stats();

  QSize sizeHint() const override;

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void start();
  void rebuildSources();
  void buildCurrent();
  void startPendingLoad();
  void loadFailed(int generation);
  void queueAdvance();
  void placeOverlay();
  void primeLocalCache();
  void resolveLocalCoverSoon();
  void loadNetworkHeaders();
  QString identityOf(const QString& candidate) const;

  static QCoro::Task<void> loadCurrent(QPointer<BookThumbnail> self, int generation, QString candidate);
  static QCoro::Task<void> advanceAfterFrame(QPointer<BookThumbnail> self, int generation);
  static QCoro::Task<void> resolveLocalCover(QPointer<BookThumbnail> self);
  static QCoro::Task<void> cacheAndRefresh(QPointer<BookThumbnail> self, BookModel book);
  static QCoro::Task<void> readHeaders(QPointer<BookThumbnail> self);

  BookModel book_;
  Options options_;
  QString thumbnailUrl_;
  std::optional<QString> localCoverPath_;
  std::optional<QString> localCoverSignature_;
  QStringList sources_;
  int sourceIndex_ = 0;
  bool advanceQueued_ = false;
  std::optional<QString> coverCacheKey_;
  std::optional<QMap<QString, QString>> networkHeaders_;

  bool started_ = false;
  bool painted_ = false;
  bool loadPending_ = false;
  int generation_ = 0;
  Shown shown_ = Shown::Placeholder;
  QImage picture_;
  // What a face shows (the picture by its key), and the face drawn for it
  // on a worker.
  struct Face {
    QSize size;
    qreal ratio = 1;
    Shown shown = Shown::Placeholder;
    qint64 picture = 0;
    bool downloading = false;
    bool badge = false;
    double radius = 0;
    bool operator==(const Face&) const = default;
  };
  Face currentFace() const;
  static void paintFace(QPainter& painter, const Face& face, const QImage& picture);
  static QCoro::Task<void> drawFaceOnWorker(QPointer<BookThumbnail> self, Face face, QImage picture);
  std::optional<Face> faceAsked_;
  std::optional<Face> faceFor_;
  QPixmap face_;
  int faceDrawings_ = 0;
  int pictureWidth_ = 0;
  std::vector<int> indicesDrawn_;
  BookDownloadAnimation* animation_ = nullptr;
};

// A square of side `size` with a download icon, a glowing progress bar and
// the percentage, laid out in proportion to the side. The glow's spread
// grows from 0 to 2 over 1.5 s and starts again, while the view is shown.
class BookDownloadAnimation : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGlowPeriodMs = 1'500;

  BookDownloadAnimation(double progress, double size, QWidget* parent = nullptr);

  void setProgress(double progress);
  void setSide(double size);
  double progress() const { return progress_; }
  double side() const { return size_; }
  QString percentText() const;
  // 0..1, the glow animation's value.
  double glow() const;
  bool isGlowRunning() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // What a progress step or a glow frame repaints.
  QRect barArea() const;

  double progress_;
  double size_;
  QVariantAnimation* glow_ = nullptr;
};

}  // namespace maralen
