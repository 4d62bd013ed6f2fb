#pragma once

#include "utils/clock.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class QVariantAnimation;
class QWheelEvent;

namespace maralen {

// The round refresh indicator: while pulled, an arc that grows with the
// pull; while the refresh runs, an arc that turns.
class PullRefreshIndicator final : public QWidget {
 public:
  static constexpr int kSide = 40;

  explicit PullRefreshIndicator(QWidget* parent);
  void setColor(const QColor& color);
  void setStroke(double width);
  double stroke() const { return stroke_; }
  // `fraction` of the way to a refresh (0 to 1), or turning.
  void setState(double fraction, bool spinning);
  bool isSpinning() const { return spinning_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* spin_;
  QColor color_;
  double stroke_ = 2.6;
  double fraction_ = 0;
  bool spinning_ = false;
};

// Pulling a scroll area down past its top, by a mouse drag or by the wheel
// or touchpad scrolling on at the top, shows the refresh indicator and asks
// for a refresh once the pull reaches kPullThreshold. An area whose content
// is shorter than its view is always at its top, so it can always be pulled.
//
// A widget that answers its own mouse (the shared list view) feeds the
// gesture from its handlers; any other area is watched as a whole, its
// children included, so a drag that starts on a button pulls too and the
// button is not clicked.
class PullToRefreshGesture final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPullThreshold = 72;
  static constexpr int kMaxPull = 120;
  // A wheel pull that gets no further wheel events springs back.
  static constexpr qint64 kWheelPullSettleMs = 300;

  enum class Feed { FromOwner, WatchArea };

  PullToRefreshGesture(QAbstractScrollArea* area, Feed feed);
  ~PullToRefreshGesture() override;

  // The owner's feed, positions in global coordinates. press records a
  // press that may become a pull (only at the top); move answers true when
  // the move belongs to the pull; release answers true when the press was a
  // drag, which is never a tap; wheel answers true when it took the turn.
  void press(const QPoint& global);
  bool move(const QPoint& global);
  bool release();
  bool wheel(QWheelEvent* event);
  // A press of another button: what was pressed before is no pull.
  void forgetPress();

  // A refresh asked for by a pull runs: the indicator stays and turns.
  void setRefreshing(bool refreshing);
  bool isRefreshing() const { return refreshing_; }
  // How far the area is pulled now, in pixels; 0 at rest.
  double pullDistance() const { return pull_; }
  PullRefreshIndicator* indicator() const { return indicator_; }
  // Puts the indicator back after the area changed its size.
  void placeIndicator();

 signals:
  void refreshPulled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool atTop() const;
  bool inArea(QObject* object) const;
  void setPull(double distance);

  QPointer<QAbstractScrollArea> area_;
  PullRefreshIndicator* indicator_;
  bool refreshing_ = false;
  double pull_ = 0;
  std::optional<QPoint> pressAt_;
  QPointer<QWidget> pressedWidget_;
  bool dragging_ = false;
  // The wheel's pull asked for its refresh; more of the same wheel motion
  // asks for nothing until it settles.
  bool wheelSpent_ = false;
  SingleShotTimer wheelSettle_;
};

// A scroll area with the pull gesture and F5: the wrapper that screens put
// their scrolling body in. The content is taken over; it may be replaced.
class PullToRefreshArea final : public QWidget {
  Q_OBJECT
 public:
  explicit PullToRefreshArea(QAbstractScrollArea* content, QWidget* parent = nullptr);
  ~PullToRefreshArea() override;

  QAbstractScrollArea* content() const { return content_; }
  // The previous content is deleted.
  void setContent(QAbstractScrollArea* content);

  void setRefreshing(bool refreshing);
  bool isRefreshing() const { return refreshing_; }
  double pullDistance() const;
  PullRefreshIndicator* indicator() const;
  void setIndicatorColor(const QColor& color);
  void setIndicatorStroke(double width);

 signals:
  void refreshPulled();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QAbstractScrollArea> content_;
  PullToRefreshGesture* gesture_ = nullptr;
  bool refreshing_ = false;
  std::optional<QColor> color_;
  std::optional<double> stroke_;
};

}  // namespace maralen
