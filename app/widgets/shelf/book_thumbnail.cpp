/*
 * Shows a book's cover from the first source that yields a picture, and a placeholder when none
 * does. rebuildSources lists the candidates, buildCurrent takes one from the cache or marks it for
 * loading, painting starts the load, and a failure moves on to the next candidate after a frame.
 * Meanwhile coroutines look up a local cover, have one cached and read the token; they hold the
 * view weakly and check it after waiting, and generation_ voids loads begun for an earlier source.
 * A second widget over the cover draws a running download.
 */
#include "widgets/shelf/book_thumbnail.h"

#include "services/book_repository.h"
#include "services/cover_image_cache.h"
#include "storage/token_store.h"
#include "storage/worker_job.h"
#include "theme/shelf_tokens.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "widgets/frame_clock.h"
#include "widgets/resilient_network_image.h"
#include "widgets/tote_text_transformer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace maralen {
namespace {

const QColor kPlaceholderFill = ShelfTokens::coverPlaceholder();
const QColor kPlaceholderInk = ShelfTokens::coverPlaceholderInk();

BookThumbnail::Stats& thumbnailStats() {
  return AppContext::current().get<BookThumbnail::Stats>();
}

// A closed book seen from the front: cover, spine band and page edge.
void paintBookIcon(QPainter& painter, const QRectF& box, const QColor& ink) {
  // All measures are shares of the box's width, so the box is expected to be square. At 24 px the
  // pen is 2 px wide; below 18 px it stays at 1.5.
  const double s = box.width();
  const QRectF cover(box.left() + s * 0.2, box.top() + s * 0.1, s * 0.6, s * 0.8);
  painter.setPen(QPen(ink, qMax(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(cover, s * 0.06, s * 0.06);
  painter.drawLine(QPointF(cover.left() + s * 0.14, cover.top()), QPointF(cover.left() + s * 0.14, cover.bottom()));
  painter.drawLine(QPointF(cover.left() + s * 0.26, cover.top() + s * 0.22),
                   QPointF(cover.right() - s * 0.1, cover.top() + s * 0.22));
}

// A downward arrow onto a tray, drawn in `box`.
void paintDownloadArrow(QPainter& painter, const QRectF& box, const QColor& ink, double stroke) {
  const double s = box.width();
  const double cx = box.center().x();
  painter.setPen(QPen(ink, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(QPointF(cx, box.top() + s * 0.12), QPointF(cx, box.top() + s * 0.62));
  QPainterPath head;
  head.moveTo(cx - s * 0.22, box.top() + s * 0.42);
  head.lineTo(cx, box.top() + s * 0.64);
  head.lineTo(cx + s * 0.22, box.top() + s * 0.42);
  painter.drawPath(head);
  QPainterPath tray;
  tray.moveTo(box.left() + s * 0.14, box.top() + s * 0.7);
  tray.lineTo(box.left() + s * 0.14, box.top() + s * 0.86);
  tray.lineTo(box.right() - s * 0.14, box.top() + s * 0.86);
  tray.lineTo(box.right() - s * 0.14, box.top() + s * 0.7);
  painter.drawPath(tray);
}

// A cloud with an arrow down through it.
void paintCloudDownload(QPainter& painter, const QRectF& box, const QColor& ink) {
  const double s = box.width();
  QPainterPath cloud;
  const double base = box.top() + s * 0.72;
  // Three arcs run clockwise from the lower left to the lower right. The outer two end at 0.72 of
  // the height, the same as `base`, so closing the path draws a flat underside.
  cloud.moveTo(box.left() + s * 0.26, base);
  cloud.arcTo(QRectF(box.left() + s * 0.06, box.top() + s * 0.38, s * 0.34, s * 0.34), 270, -180);
  cloud.arcTo(QRectF(box.left() + s * 0.26, box.top() + s * 0.18, s * 0.46, s * 0.46), 160, -150);
  cloud.arcTo(QRectF(box.left() + s * 0.6, box.top() + s * 0.4, s * 0.32, s * 0.32), 90, -180);
  cloud.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawPath(cloud);
  const double cx = box.center().x();
  // The arrow is cut out of the cloud in the disc's colour.
  painter.setPen(QPen(ShelfTokens::badgeDisc(), qMax(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(cx, box.top() + s * 0.38), QPointF(cx, box.top() + s * 0.64));
  QPainterPath head;
  head.moveTo(cx - s * 0.1, box.top() + s * 0.54);
  head.lineTo(cx, box.top() + s * 0.64);
  head.lineTo(cx + s * 0.1, box.top() + s * 0.54);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(head);
}

}  // namespace

// --- Rules ---------------------------------------------------------------------

QString BookThumbnail::appendVersionQuery(const QString& url, qint64 updatedAt) {
  // A book without a positive time keeps its address unversioned. Otherwise the version makes a
  // changed book a new candidate, and so a new cache identity.
  if (updatedAt <= 0) return url;
  QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  // Strict parsing turns down malformed addresses, which are handed back untouched, as is anything
  // that is not http or https.
  if (!parsed.isValid() || (scheme != u"http" && scheme != u"https")) return url;
  QUrlQuery query(parsed);
  // An old version is dropped first so that just one remains: the query v=1&w=2 with updatedAt 5
  // becomes w=2&v=5.
  query.removeAllQueryItems(QStringLiteral("v"));
  query.addQueryItem(QStringLiteral("v"), QString::number(updatedAt));
  parsed.setQuery(query);
  return parsed.toString(QUrl::FullyEncoded);
}

// The order is the order of trying: the local file, the built-in assets, then the book's
// addresses. The list may be empty, which leads to the placeholder.
QStringList BookThumbnail::candidatesFor(const BookModel& book, const std::optional<QString>& localCoverPath,
                                         bool useBuiltInCover, const QString& thumbnailUrl) {
  QStringList out;
  QSet<QString> seen;
  // Normalizes before comparing, so that "/assets/a.png" and "assets/a.png" count as one, and two
  // equal addresses still match after versioning. Blank values and other schemes are dropped.
  auto add = [&](const std::optional<QString>& raw) {
    if (!raw) return;
    QString value = raw->trimmed();
    if (value.isEmpty()) return;
    if (value.startsWith(u"/assets/")) value.remove(0, 1);
    if (value.startsWith(u"http://") || value.startsWith(u"https://"))
      value = appendVersionQuery(value, book.updatedAt);
    if (!value.startsWith(u"assets/") && !value.startsWith(u"http://") && !value.startsWith(u"https://")) return;
    if (seen.contains(value)) return;
    seen.insert(value);
    out << value;
  };
  const QString local = localCoverPath.value_or(QString());
  // Added by hand because `add` refuses file addresses. The path follows the prefix unencoded, and
  // identityOf relies on that when it cuts off the first 7 characters.
  if (!local.isEmpty() && QFileInfo(local).isFile()) {
    out << QStringLiteral("file://") + local;
    seen.insert(out.last());
  }
  if (useBuiltInCover) {
    // Nothing checks here that an asset exists: a missing one fails to load and the next extension
    // is tried.
    for (const char* extension : {".png", ".jpg", ".jpeg", ".webp"})
      add(QStringLiteral("assets/offline/images/books/") + book.id + QString::fromLatin1(extension));
  }
  add(book.thumbnailUrl);
  add(book.coverUrl);
  add(thumbnailUrl);
  return out;
}

QStringList BookThumbnail::coverCandidates(const BookModel& book) {
  return candidatesFor(book, std::nullopt, false, book.getValidThumbnailUrl());
}

// Names the data a cached cover depends on; primeLocalCache compares it to tell whether caching
// has to be asked for again.
QString BookThumbnail::coverCacheKey(const BookModel& book) {
  return QStringList{book.id.trimmed(), book.thumbnailUrl.value_or(QString()), book.coverUrl.value_or(QString()),
                     QString::number(book.updatedAt)}
      .join(u'|');
}

// Tells whether a file at the same path was rewritten: a file of 2048 bytes changed at 5000 ms
// gives "path:2048:5000". Without a readable time the path alone has to do, and a missing file
// gives no signature.
std::optional<QString> BookThumbnail::localCoverFileSignature(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return std::nullopt;
  const QFileInfo info(*path);
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return *path;
  return QStringLiteral("%1:%2:%3").arg(*path).arg(info.size()).arg(modified.toUTC().toMSecsSinceEpoch());
}

QString BookThumbnail::percentText(double progress) {
  if (!std::isfinite(progress)) progress = 0;
  // The small addition makes up for binary fractions: 0.29 * 100 comes out just below 29 and would
  // be cut to 28%. Infinite and undefined progress were set to 0 above, as qBound cannot order the
  // latter.
  const double clamped = qBound(0.0, progress, 1.0);
  // Truncated, not rounded: 0.999 is "99%".
  return QString::number(qint64(std::floor(clamped * 100 + 1e-9))) + u'%';
}

BookThumbnail::Stats BookThumbnail::stats() {
  return thumbnailStats();
}

// --- View ----------------------------------------------------------------------

BookThumbnail::BookThumbnail(const BookModel& book, double cornerRadius, QWidget* parent)
    : BookThumbnail(book, Options{cornerRadius, false, false, false, 0, {}}, parent) {}

BookThumbnail::BookThumbnail(const BookModel& book, Options options, QWidget* parent)
    : QWidget(parent), book_(book), options_(std::move(options)) {
  setObjectName(QStringLiteral("BookThumbnail"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (options_.onTap) setCursor(Qt::PointingHandCursor);
  thumbnailUrl_ = book_.getValidThumbnailUrl();
  localCoverPath_ = book_.localCoverPath;
  rebuildSources();
  // The flag is already set in options_, so this call makes the overlay without finding the dark
  // layer changed.
  if (options_.isDownloading) setDownloading(true, options_.downloadProgress);
}

BookThumbnail::~BookThumbnail() = default;

QSize BookThumbnail::sizeHint() const {
  return QSize(120, 180);
}

// Counts device pixels: 120 px at a ratio of 1.5 asks for 180. A view without a width still asks
// for 1.
int BookThumbnail::decodeWidth() const {
  return qMax(1, qRound(width() * devicePixelRatioF()));
}

bool BookThumbnail::showsBadge() const {
  return options_.showDownloadBadge && !book_.isDownloaded && !options_.isDownloading;
}

void BookThumbnail::showEvent(QShowEvent*) {
  if (!started_) start();
}

// Runs once, at the first show, so that a view never shown starts no lookups. The signature comes
// before rebuildSources because identityOf builds the file's cache identity from it.
void BookThumbnail::start() {
  started_ = true;
  thumbnailUrl_ = book_.getValidThumbnailUrl();
  localCoverPath_ = book_.localCoverPath;
  // The file's status now, so that the resolution finding the same file
  // does not read the picture a second time under another identity.
  localCoverSignature_ = localCoverFileSignature(localCoverPath_);
  rebuildSources();
  resolveLocalCoverSoon();
  primeLocalCache();
  loadNetworkHeaders();
}

void BookThumbnail::setBook(const BookModel& book) {
  const BookModel old = book_;
  book_ = book;
  // Before the first show only the sources are kept in step; start reads the signature and begins
  // the lookups.
  if (!started_) {
    thumbnailUrl_ = book_.getValidThumbnailUrl();
    localCoverPath_ = book_.localCoverPath;
    localCoverSignature_.reset();
    rebuildSources();
    return;
  }
  const bool dataChanged = old.id != book.id || old.thumbnailUrl != book.thumbnailUrl ||
                           old.coverUrl != book.coverUrl || old.updatedAt != book.updatedAt;
  const bool pathChanged = old.localCoverPath != book.localCoverPath;
  if (dataChanged) thumbnailUrl_ = book_.getValidThumbnailUrl();
  // A new id or path makes the stored path stale, including one found by an earlier lookup. With
  // both unchanged, the path that resolveLocalCover found is kept.
  if (pathChanged || old.id != book.id) {
    localCoverPath_ = book_.localCoverPath;
    localCoverSignature_ = localCoverFileSignature(localCoverPath_);
  }
  if (dataChanged || pathChanged) rebuildSources();
  if (dataChanged) primeLocalCache();
  // A parent that redraws hands the same book again: that costs nothing.
  // Any change of the cover's data or path asks the database again.
  if (dataChanged || pathChanged) resolveLocalCoverSoon();
  // Still unset means that no reading has finished yet. A second one does no harm, since
  // readHeaders drops a result equal to the stored one.
  if (!networkHeaders_) loadNetworkHeaders();
  update();
}

void BookThumbnail::setUseBuiltInCover(bool use) {
  if (options_.useBuiltInCover == use) return;
  options_.useBuiltInCover = use;
  rebuildSources();
}

void BookThumbnail::setShowDownloadBadge(bool show) {
  options_.showDownloadBadge = show;
  update();
}

void BookThumbnail::setDownloading(bool isDownloading, double progress) {
  // The cover itself shows only whether a download runs (its dark layer);
  // a step of the progress redraws the animation's bar alone.
  const bool layerChanged = options_.isDownloading != isDownloading;
  options_.isDownloading = isDownloading;
  options_.downloadProgress = progress;
  if (isDownloading) {
    if (!animation_) {
      animation_ = new BookDownloadAnimation(progress, 0.8 * width(), this);
      // Taps pass through the overlay to the cover, whose mouseReleaseEvent handles them.
      animation_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    animation_->setProgress(progress);
    placeOverlay();
    animation_->show();
  } else if (animation_) {
    // Hiding takes effect at once and stops the glow, while deletion waits for the event loop. The
    // pointer is cleared now, so a download begun in between gets an overlay of its own.
    animation_->hide();
    animation_->deleteLater();
    animation_ = nullptr;
  }
  if (layerChanged) update();
}

void BookThumbnail::setOnTap(std::function<void()> onTap) {
  options_.onTap = std::move(onTap);
  setCursor(options_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// A centred square of 0.8 of the width: a cover of 120 by 180 gets 96 px at x 12, y 42.
void BookThumbnail::placeOverlay() {
  if (!animation_) return;
  const double side = 0.8 * width();
  animation_->setSide(side);
  const int s = qRound(side);
  animation_->setGeometry((width() - s) / 2, (height() - s) / 2, s, s);
}

void BookThumbnail::resizeEvent(QResizeEvent*) {
  placeOverlay();
  // A picture decoded for another width is read again at this one.
  if (shown_ == Shown::Picture && pictureWidth_ != decodeWidth()) buildCurrent();
}

// Starts over from the first candidate. Clearing advanceQueued_ matters because an advance may
// still wait for its frame: with the new generation it ends there instead of skipping a source of
// the new list.
void BookThumbnail::rebuildSources() {
  sources_ = candidatesFor(book_, localCoverPath_, options_.useBuiltInCover, thumbnailUrl_);
  sourceIndex_ = 0;
  advanceQueued_ = false;
  indicesDrawn_.clear();
  buildCurrent();
}

// A file's identity includes its signature, so a rewritten file does not match the picture cached
// for its old contents. Other candidates are their own identity.
QString BookThumbnail::identityOf(const QString& candidate) const {
  if (candidate.startsWith(u"file://"))
    return CoverImageCache::fileIdentity(candidate.mid(7), localCoverSignature_.value_or(QString()));
  return candidate;
}

void BookThumbnail::buildCurrent() {
  // Loads still under way compare this number when they finish and drop their result if it has
  // moved on.
  ++generation_;
  loadPending_ = false;
  picture_ = QImage();
  pictureWidth_ = 0;
  if (sources_.isEmpty()) {
    shown_ = Shown::Placeholder;
    update();
    return;
  }
  const QString candidate = sources_.at(sourceIndex_);
  const int width = decodeWidth();
  // A cached picture is taken at once, without passing through the loading state or waiting for a
  // paint.
  const QImage hit = CoverImageCache::cached(identityOf(candidate), width);
  if (!hit.isNull()) {
    picture_ = hit;
    pictureWidth_ = width;
    shown_ = Shown::Picture;
    update();
    return;
  }
  shown_ = Shown::Loading;
  update();
  // A network picture waits for the token: the request to the
  // application's own servers carries it.
  if (candidate.startsWith(u"http") && !networkHeaders_) return;
  // Read once the view is painted: its size is laid out then, and a card
  // scrolled out of sight reads nothing.
  loadPending_ = true;
  if (painted_) startPendingLoad();
}

void BookThumbnail::startPendingLoad() {
  if (!loadPending_ || sources_.isEmpty()) return;
  // Cleared before the load starts, so that the next paint does not begin the same load again.
  loadPending_ = false;
  spawn(loadCurrent(QPointer<BookThumbnail>(this), generation_, sources_.at(sourceIndex_)),
        QStringLiteral("BookThumbnail.load"));
}

// Tries one candidate. The view is read directly only up to the first co_await; it may be
// destroyed during the wait, so after that it has to be checked.
QCoro::Task<void> BookThumbnail::loadCurrent(QPointer<BookThumbnail> self, int generation, QString candidate) {
  CoverImageCache::Request request;
  request.candidate = candidate;
  request.identity = self->identityOf(candidate);
  request.decodeWidth = self->decodeWidth();
  request.headers = self->networkHeaders_.value_or(QMap<QString, QString>());
  // Kept apart because the request is moved away, and because the view may be resized while the
  // picture loads; resizeEvent compares with the width actually decoded.
  const int width = request.decodeWidth;
  QImage image;
  bool failed = false;
  try {
    image = co_await CoverImageCache::load(std::move(request));
    failed = image.isNull();
  } catch (...) {
    // A candidate that gives no picture is never reported: the next is tried.
    failed = true;
  }
  if (!self || self->generation_ != generation) co_return;
  if (failed) {
    self->loadFailed(generation);
    co_return;
  }
  self->picture_ = image;
  self->pictureWidth_ = width;
  self->shown_ = Shown::Picture;
  self->update();
}

void BookThumbnail::loadFailed(int generation) {
  if (generation != generation_) return;
  // With three candidates, a failure at index 2 ends the search, while one at 0 or 1 queues the
  // next.
  if (sourceIndex_ >= sources_.size() - 1) {
    // No second try of any candidate.
    shown_ = Shown::Placeholder;
    update();
    return;
  }
  shown_ = Shown::Loading;
  update();
  queueAdvance();
}

void BookThumbnail::queueAdvance() {
  if (advanceQueued_) return;
  advanceQueued_ = true;
  spawn(advanceAfterFrame(QPointer<BookThumbnail>(this), generation_), QStringLiteral("BookThumbnail.advance"));
}

// Waits for a frame between two candidates, so that the loading state of one can be drawn before
// the next is taken.
QCoro::Task<void> BookThumbnail::advanceAfterFrame(QPointer<BookThumbnail> self, int generation) {
  bool drawn = true;
  if (self->isVisible()) {
    drawn = co_await FrameClock::endOfFrame(self.data());
  } else {
    // A hidden view draws no frame; the next turn of the loop stands for one.
    co_await yieldToEventLoop();
  }
  if (!drawn || !self || self->generation_ != generation || !self->advanceQueued_) co_return;
  self->advanceQueued_ = false;
  // Stays inside the list: an advance is queued only when a later candidate exists, and a rebuilt
  // list changes the generation checked above.
  ++self->sourceIndex_;
  self->buildCurrent();
}

// Before the first show there is nothing to do, as start makes this lookup itself.
void BookThumbnail::refreshLocalCover() {
  if (started_) resolveLocalCoverSoon();
}

void BookThumbnail::resolveLocalCoverSoon() {
  spawn(resolveLocalCover(QPointer<BookThumbnail>(this)), QStringLiteral("BookThumbnail.resolve"));
}

// Finds the cover file on disk: the repository's answer first, then the book's own path, and
// neither unless it is an existing file. The sources are rebuilt only when the path or the
// signature differs.
QCoro::Task<void> BookThumbnail::resolveLocalCover(QPointer<BookThumbnail> self) {
  const QString id = self->book_.id;
  ++thumbnailStats().resolutions;
  std::optional<QString> path;
  try {
    path = co_await BookRepository::instance().localCoverPathForBook(id);
  } catch (...) {
    // The database's answer is only a hint; the book's own path stands.
  }
  if (!self) co_return;
  // The view was given another book during the wait; setBook has begun a lookup for that one.
  if (self->book_.id != id) co_return;
  if (!path) path = self->book_.localCoverPath;
  if (path && (path->isEmpty() || !QFileInfo(*path).isFile())) path.reset();
  const std::optional<QString> signature = localCoverFileSignature(path);
  // Most of all this spares a picture already shown: rebuilding would clear it and go through the
  // candidates again.
  if (path == self->localCoverPath_ && signature == self->localCoverSignature_) co_return;
  if (path && !path->isEmpty() && path == self->localCoverPath_) {
    // The file was rewritten: its old picture goes.
    CoverImageCache::evictFile(*path);
  }
  self->localCoverPath_ = path;
  self->localCoverSignature_ = signature;
  self->rebuildSources();
}

void BookThumbnail::primeLocalCache() {
  const QString key = coverCacheKey(book_);
  // Asks for caching once per state of the cover's data, so repeated calls with the same book
  // start no further work.
  if (coverCacheKey_ == key) return;
  coverCacheKey_ = key;
  ++thumbnailStats().cacheRequests;
  spawn(cacheAndRefresh(QPointer<BookThumbnail>(this), book_), QStringLiteral("BookThumbnail.cache"));
}

// The book is taken by value, since the coroutine outlives the call and the view may hold another
// book by then. A lookup follows even after a failure, as it also falls back to the book's own
// path.
QCoro::Task<void> BookThumbnail::cacheAndRefresh(QPointer<BookThumbnail> self, BookModel book) {
  try {
    co_await BookRepository::instance().cacheCoverForBook(book);
  } catch (...) {
    // What the view shows does not change; the next resolution finds no file.
  }
  if (!self) co_return;
  co_await resolveLocalCover(self);
}

void BookThumbnail::loadNetworkHeaders() {
  spawn(readHeaders(QPointer<BookThumbnail>(this)), QStringLiteral("BookThumbnail.headers"));
}

QCoro::Task<void> BookThumbnail::readHeaders(QPointer<BookThumbnail> self) {
  QMap<QString, QString> headers;
  try {
    std::shared_ptr<TokenStore> store = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await store->readToken();
    const QString trimmed = token.value_or(QString()).trimmed();
    // No token still leads to an answer, an empty map. That differs from unset headers, which hold
    // network pictures back in buildCurrent.
    if (!trimmed.isEmpty()) {
      headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + trimmed);
      headers.insert(QStringLiteral("Accept"), QStringLiteral("image/*,*/*;q=0.8"));
    }
  } catch (...) {
    // Without a token the pictures are asked for without one.
    if (self && self->networkHeaders_) co_return;
    headers.clear();
  }
  if (!self) co_return;
  if (self->networkHeaders_ == headers) co_return;
  const bool waiting = !self->networkHeaders_;
  self->networkHeaders_ = headers;
  // A network picture held back for the token goes now.
  if (waiting && self->shown_ == Shown::Loading && !self->sources_.isEmpty() && !self->advanceQueued_ &&
      self->sources_.at(self->sourceIndex_).startsWith(u"http"))
    self->buildCurrent();
  self->update();
}

void BookThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (options_.onTap) {
    // Called through a copy, because the callback may call setOnTap and so replace the function
    // that is running.
    const std::function<void()> onTap = options_.onTap;
    onTap();
  }
  emit tapped();
}

void BookThumbnail::paintEvent(QPaintEvent*) {
  painted_ = true;
  if (loadPending_) startPendingLoad();
  // Notes each source index as it is first painted, without repeating it for later paints of the
  // same one.
  if (shown_ != Shown::Placeholder && !sources_.isEmpty() &&
      (indicesDrawn_.empty() || indicesDrawn_.back() != sourceIndex_))
    indicesDrawn_.push_back(sourceIndex_);
  // A feed scrolling over the backdrop paints each cover on every frame,
  // and its rounded edge and badge are antialiased shapes, dear to fill.
  // The face is painted in place the first time it shows a look, drawn
  // once on a worker meanwhile, and copied on the frames after.
  const Face face = currentFace();
  QPainter painter(this);
  if (faceFor_ == face) {
    painter.drawPixmap(0, 0, face_);
    return;
  }
  paintFace(painter, face, picture_);
  // Asked for once per look: further paints before the worker is done draw in place but start no
  // second drawing.
  if (faceAsked_ != face) {
    faceAsked_ = face;
    spawn(drawFaceOnWorker(QPointer<BookThumbnail>(this), face, picture_), QStringLiteral("BookThumbnail.face"));
  }
}

// Holds what paintFace draws from, the picture standing in by its cache key. Anything new that
// changes the drawing has to join it, or the old copy would go on being shown. The download's
// progress is absent because the overlay draws it.
BookThumbnail::Face BookThumbnail::currentFace() const {
  return Face{size(),
              devicePixelRatioF(),
              shown_,
              shown_ == Shown::Picture ? picture_.cacheKey() : 0,
              options_.isDownloading,
              showsBadge(),
              options_.cornerRadius};
}

bool BookThumbnail::copiesItsFace() const {
  return faceFor_ == currentFace();
}

QCoro::Task<void> BookThumbnail::drawFaceOnWorker(QPointer<BookThumbnail> self, Face face, QImage picture) {
  auto drawing = runOnWorker<QImage>(nullptr, [face, picture = std::move(picture)] {
    // The image is sized in device pixels, 240 by 360 for a view of 120 by 180 at ratio 2. Setting
    // the ratio lets paintFace go on drawing in the view's own units.
    QImage drawn((QSizeF(face.size) * face.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(face.ratio);
    // A new QImage holds undefined pixels, and the corners outside the rounded clip are never
    // painted.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    paintFace(painter, face, picture);
    painter.end();
    return drawn;
  });
  QImage drawn = co_await drawing;
  // A face asked for since, or a view gone, lets this one go.
  if (!self || self->faceAsked_ != face) co_return;
  // The worker draws into a QImage, which may be used off the main thread; the QPixmap is made
  // only after the wait.
  self->face_ = QPixmap::fromImage(std::move(drawn));
  self->faceFor_ = std::move(face);
  ++self->faceDrawings_;
}

// Draws from its arguments and touches no view, since it runs on the worker as well as in
// paintEvent.
void BookThumbnail::paintFace(QPainter& painter, const Face& face, const QImage& picture) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(QPointF(), QSizeF(face.size));
  const double radius = face.radius;
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  painter.setClipPath(clip);

  if (face.shown == Shown::Picture && !picture.isNull()) {
    const QRectF target =
        ResilientNetworkImage::targetRect(picture.size(), box, ResilientNetworkImage::Fit::Cover, Qt::AlignCenter);
    painter.drawImage(target, picture);
  } else {
    painter.fillRect(box, kPlaceholderFill);
    const QRectF icon(box.center().x() - 12, box.center().y() - 12, 24, 24);
    if (face.shown == Shown::Loading) {
      // A still spinner: the view owns no timers.
      painter.setPen(QPen(kPlaceholderInk, 2.5, Qt::SolidLine, Qt::RoundCap));
      // Three quarters of a circle, clockwise from the top, leaving the upper left quarter open.
      painter.drawArc(icon.adjusted(3, 3, -3, -3), 90 * 16, -270 * 16);
    } else {
      paintBookIcon(painter, icon, kPlaceholderInk);
    }
  }

  if (face.downloading) {
    painter.fillPath(clip, ShelfTokens::downloadingVeil());
  } else if (face.badge) {
    // The disc lies 8 px from the corner, where a large corner radius would otherwise cut into it.
    painter.setClipping(false);
    const double d = 28;
    const QRectF circle(box.right() - 8 - d, box.top() + 8, d, d);
    // Three discs, each larger than the badge by 3, 2 and 1 px a side and moved down by 1, overlap
    // most near its edge and so fade outwards.
    for (int i = 3; i >= 1; --i) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ShelfTokens::badgeShadow());
      painter.drawEllipse(circle.adjusted(-i, -i + 1, i, i + 1));
    }
    painter.setBrush(ShelfTokens::badgeDisc());
    painter.drawEllipse(circle);
    paintCloudDownload(painter, QRectF(circle.center().x() - 10, circle.center().y() - 10, 20, 20),
                       ShelfTokens::badgeInk());
  }
}

// --- Download animation --------------------------------------------------------

BookDownloadAnimation::BookDownloadAnimation(double progress, double size, QWidget* parent)
    : QWidget(parent), progress_(progress), size_(size) {
  setObjectName(QStringLiteral("BookDownloadAnimation"));
  glow_ = new QVariantAnimation(this);
  glow_->setStartValue(0.0);
  glow_->setEndValue(1.0);
  glow_->setDuration(kGlowPeriodMs);
  glow_->setLoopCount(-1);
  // Only the bar's surroundings change with the glow, so the rest of the overlay is not repainted
  // on its frames.
  connect(glow_, &QVariantAnimation::valueChanged, this, [this] { update(barArea()); });
  resize(qRound(size_), qRound(size_));
}

QSize BookDownloadAnimation::sizeHint() const {
  return QSize(qRound(size_), qRound(size_));
}

void BookDownloadAnimation::setProgress(double progress) {
  if (progress == progress_) return;
  progress_ = progress;
  // While the glow runs, its next frame (at most one frame away) repaints
  // the bar with this progress: a step of its own would paint the same
  // pixels once more.
  if (!isGlowRunning()) update(barArea());
}

// Repeats paintEvent's geometry and must change with it. For a side of 96 filling the widget, the
// text is 19.44 px high, the column 86.64 and the bar starts at 52.68; 10 px are added around and
// the result is cut to the widget.
QRect BookDownloadAnimation::barArea() const {
  // The bar with its widest glow (8 px) and the percentage under it; the
  // tint and the arrow above do not change with either.
  const double s = size_;
  const double top = (height() - s) / 2;
  const double textHeight = s * 0.15 * 1.35;
  const double column = s * (0.4 + 0.1 + 0.12 + 0.08) + textHeight;
  const double barTop = top + (s - column) / 2 + s * 0.5;
  const QRectF area(width() / 2.0 - s / 2, barTop, s, s * (0.12 + 0.08) + textHeight);
  return area.adjusted(-10, -10, 10, 10).toAlignedRect() & rect();
}

void BookDownloadAnimation::setSide(double size) {
  if (size == size_) return;
  size_ = size;
  updateGeometry();
  update();
}

QString BookDownloadAnimation::percentText() const {
  return BookThumbnail::percentText(progress_);
}

double BookDownloadAnimation::glow() const {
  return glow_->currentValue().toDouble();
}

bool BookDownloadAnimation::isGlowRunning() const {
  return glow_->state() == QAbstractAnimation::Running;
}

void BookDownloadAnimation::showEvent(QShowEvent*) {
  // Bound to visibility, so a hidden overlay causes no repaints.
  glow_->start();
}

void BookDownloadAnimation::hideEvent(QHideEvent*) {
  glow_->stop();
}

void BookDownloadAnimation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size_;
  const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ShelfTokens::animationTint());
  painter.drawRoundedRect(square, 8, 8);

  // The column: icon 0.4 s, gap 0.1 s, bar 0.12 s, gap 0.08 s, text.
  const double textHeight = s * 0.15 * 1.35;
  const double column = s * (0.4 + 0.1 + 0.12 + 0.08) + textHeight;
  double y = square.top() + (s - column) / 2;
  const double cx = square.center().x();
  paintDownloadArrow(painter, QRectF(cx - s * 0.2, y, s * 0.4, s * 0.4), ShelfTokens::animationInk(),
                     qMax(1.5, s * 0.035));
  // Passes the icon's 0.4 and the gap's 0.1 of the side.
  y += s * 0.5;

  painter.setPen(Qt::NoPen);
  const QRectF track(cx - s * 0.4, y, s * 0.8, s * 0.12);
  const double r = s * 0.06;
  painter.setBrush(ShelfTokens::animationTrack());
  painter.drawRoundedRect(track, r, r);
  // Progress that is not finite draws an empty bar, matching the 0% in the text.
  const double fraction = std::isfinite(progress_) ? qBound(0.0, progress_, 1.0) : 0.0;
  if (fraction > 0) {
    const QRectF fill(track.left(), track.top(), track.width() * fraction, track.height());
    // The glow: white at 50 %, blur 8, spread growing with the animation.
    const double spread = 2 * glow();
    // Rings fading outwards stand in for the blur.
    for (int i = 4; i >= 1; --i) {
      // Drawn from the outside in, the rings reach 7.5 px down to 3 beyond the fill at full
      // spread... with 4 as the faintest alpha and 15 as the strongest, and the larger corner
      // radius keeps them parallel to the fill.
      const double grow = spread + i * 1.5;
      QColor ring = ShelfTokens::animationInk();
      ring.setAlpha(qRound(255 * 0.5 * 0.12 * (5 - i) / 4.0));
      painter.setBrush(ring);
      painter.drawRoundedRect(fill.adjusted(-grow, -grow, grow, grow), r + grow, r + grow);
    }
    // The gradient spans the filled part, not the track, so the end colour sits at the bar's tip
    // at any progress.
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, ShelfTokens::animationBarStart());
    gradient.setColorAt(1, ShelfTokens::animationBarEnd());
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, r, r);
  }
  y += s * 0.12 + s * 0.08;

  QFont font = this->font();
  font.setBold(true);
  // QFont takes only positive pixel sizes, hence the minimum of 1 for a very small overlay; a side
  // of 96 gives 14.
  font.setPixelSize(qMax(1, qRound(s * 0.15)));
  painter.setFont(font);
  const QRectF textBox(square.left(), y, s, textHeight);
  const QString text = ToteTextTransformer::transform(percentText());
  painter.setPen(ShelfTokens::animationTextShadow());
  painter.drawText(textBox.translated(0, 1), Qt::AlignCenter, text);
  painter.setPen(ShelfTokens::animationInk());
  painter.drawText(textBox, Qt::AlignCenter, text);
}

}  // namespace maralen
