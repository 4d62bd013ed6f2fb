#pragma once

#include "platform/media_player.h"
#include "theme/reader_colors.h"
#include "utils/clock.h"
#include "widgets/reader/curl_painter.h"
#include "widgets/reader/page_turn_seam.h"

#include <QColor>
#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

class PageTurnSoundService;

// Shows one of a list of page views and turns pages like paper:
// by a horizontal drag released past 30 % of the width or flung faster than
// 480 px/s, by a tap in a side zone, by the keyboard, or by the
// accessibility actions increase and decrease. While a page turns, the pages
// involved are captured once as images and the curl is drawn from them, so
// no page is laid out or painted during the turn. A turn that the view
// completes plays the page-turn sound and is reported once.
//
// It knows nothing of books: it takes views, colours and a direction.
// Animations run on the current clock.
class BookPageTurnView final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    // The pages in reading order, made on demand as PageTurnInputs says:
    // the view asks only for the page shown and those a turn captures.
    int pageCount = 0;
    std::function<QWidget*(int)> page;
    // Changes whenever the pages are made again.
    quint64 pagesVersion = 0;
    int initialIndex = 0;
    std::function<void(int)> onPageChanged;
    QColor paperColor = Qt::white;
    QColor shadowColor = QColor::fromRgba(ReaderColors::kPageTurnShadow);
    bool rightToLeft = false;
    bool soundEnabled = false;
    std::function<void()> onTap;
    // Makes the page of an index ready before it is captured.
    std::function<void(int)> preparePage;
    // Makes the sound's player; the media library's when empty.
    MediaPlayerFactory soundPlayerFactory;
  };

  enum class Direction { None, Next, Prev };

  static constexpr double kTurnDistance = 0.3;
  static constexpr double kFlingVelocity = 480;
  static constexpr double kBackZone = 0.28;
  static constexpr double kForwardZone = 0.72;
  static constexpr double kEndResistance = 0.25;
  static constexpr double kMaxDrag = 1.35;

  explicit BookPageTurnView(Inputs inputs, QWidget* parent = nullptr);
  ~BookPageTurnView() override;

  // What book mode hands its page-turn view, as this view takes it; the
  // sound's player is the media library's.
  static Inputs fromSeam(PageTurnInputs in);

  // The owner's new inputs for the same view. An index change waits while a
  // turn runs and is not reported.
  void setInputs(Inputs inputs);

  int currentIndex() const { return currentIndex_; }
  int pageCount() const { return in_.pageCount; }
  // The page of an index, made if it was not; null outside the pages.
  QWidget* page(int index);
  bool isDragging() const { return dragging_; }
  bool isTurning() const { return turning_; }
  bool isAnimating() const;
  Direction direction() const { return direction_; }
  double turnOffsetX() const { return turnOffsetX_; }
  std::optional<int> pendingIndex() const { return pendingIndex_; }
  // Whether the picture of a page is ready for the next turn: the current
  // one or one beside it, taken while the view was idle and not painted
  // since.
  bool hasPreparedCapture(int index) const;
  // How many slices a page's picture taken ahead is drawn in, one per turn
  // of the event loop.
  static constexpr int kPrepareBands = 4;
  // The curl of the last frame, while one is shown.
  const CurlPainter* curl() const;
  PageTurnSoundService& sound() { return *sound_; }
  // "3 / 12"; empty without pages.
  QString accessibleValue() const;

  // What the accessibility actions do.
  void increase();
  void decrease();
  // A key's turn: a turn still animating lands at once, then the next one
  // starts, so that each press of a quick row turns one page. A page held
  // by the pointer keeps it.
  void turnByKey(bool forward);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class CurlLayer;
  class Animator;

  double nextSign() const { return in_.rightToLeft ? 1 : -1; }
  bool canNext() const { return currentIndex_ < pageCount() - 1; }
  bool canPrev() const { return currentIndex_ > 0; }
  double ghostPixelRatio() const { return std::min(pixelRatio_, 1.25); }
  bool turnActive() const;

  // Gestures.
  void onDragStart();
  void onDragUpdate(double dx);
  void onDragEnd(double velocityX);
  void onDragCancel();
  void onTapUp(QPointF position);
  void startAutomaticTurn(bool forward);

  Direction directionForOffset(double x) const;
  double visualDragDistance(bool next, double x) const;
  double cornerGrabBiasY(bool next) const;
  void syncVisualDragStateBeforeSettle();
  void animateTo(double target, bool commitForward = false, bool commitBackward = false, double releaseVelocity = 0);
  void handleAnimTick(double value);
  void handleAnimDone();
  void changePageImmediately(int step);
  void resetTurn();
  void cancelTurnWithoutRebuild();
  void clearTurnState();

  void captureImages(bool current, bool prev, bool next);
  // After a turn, while idle, the page ahead, the current one and the page
  // behind are captured ahead, a slice per turn of the event loop (made
  // ready, laid out, then drawn in bands), so that the next turn starts
  // without rendering a page. A new input, size or pixel ratio drops
  // them; a paint of a page after its capture drops that page's.
  void schedulePrepare();
  void prepareStep();
  void dropPrepared();
  QImage capture(int index, double ratio);
  // Renders the part of `target` in its own coordinates into the same
  // place of `image`.
  void renderPart(QWidget* target, QImage& image, const QRect& part);
  void releaseImages();
  void playTurnSound();
  void prepareTurnSound();

  // Places the pages and the curl for the state; the rebuild.
  void sync();
  void checkPixelRatio();

  Inputs in_;
  // The page on screen, hidden when another is shown.
  QPointer<QWidget> shown_;
  int currentIndex_ = 0;
  double layoutWidth_ = 0;
  double layoutHeight_ = 0;
  double turnOffsetX_ = 0;
  double turnOffsetY_ = 0;
  double grabY_ = 0;
  double pointerDownY_ = 0;
  double pointerY_ = 0;
  bool dragging_ = false;
  bool turning_ = false;
  bool reduceMotion_ = false;
  double pixelRatio_ = 1;
  Direction direction_ = Direction::None;
  // Captures at the full pixel ratio; the back of the sheet uses a smaller
  // copy of the page beneath.
  QImage currentImage_, prevImage_, nextImage_;
  QImage ghostImage_;
  // Image memory of finished turns, kept for the next captures: a fresh
  // page-sized image costs far more to map than to draw. At most one set
  // (three pages and a back) is kept, and only of the current sizes.
  std::vector<QImage> spareImages_;
  struct Prepared {
    int index = -1;
    QPointer<QWidget> page;
    QImage image;
    // Bands drawn so far, of kPrepareBands.
    int bands = 0;
    bool complete = false;
  };
  Prepared prepared_[3];
  class PaintWatch;
  // Sees the paints of the pages captured ahead: a page painted after its
  // capture may show something else now.
  std::unique_ptr<PaintWatch> paintWatch_;
  void watchPage(QWidget* page);
  void pagePainted(QWidget* painted);
  // Our own renders paint the pages too; those do not count.
  bool rendering_ = false;
  // The page made ready, and the page laid out, ahead of its capture.
  QPointer<QWidget> readied_;
  QPointer<QWidget> laidOut_;
  bool prepareScheduled_ = false;
  // The way of the last turn: its next page is prepared first.
  bool lastForward_ = true;
  QImage takeSpareImage(QSize pixels, double ratio);
  void keepSpareImage(QImage& image);
  bool commitForward_ = false;
  bool commitBackward_ = false;
  std::optional<int> pendingIndex_;
  struct OffsetAnimation {
    double fromX, toX, fromY;
    QEasingCurve curve;
  };
  std::optional<OffsetAnimation> offsetAnimation_;
  std::unique_ptr<Animator> anim_;
  std::unique_ptr<PageTurnSoundService> sound_;
  CurlLayer* layer_ = nullptr;

  // The pointer and its gesture.
  enum class Gesture { Idle, Pressed, Dragging, Vertical };
  Gesture gesture_ = Gesture::Idle;
  QPointF pressPos_;
  double lastX_ = 0;
  std::deque<std::pair<qint64, double>> samples_;
};

}  // namespace maralen
