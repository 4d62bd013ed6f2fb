#pragma once

#include "widgets/pull_to_refresh_area.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>

#include <optional>

class QAbstractItemModel;
class QTimer;

namespace maralen {

// How one row of a ModelListView looks and answers: its height, its
// painting, the regions a press can land on and the one picture widget a
// row may carry (a cover, an avatar). The view calls it for rows in sight
// only; it must not read a store or start any work while painting.
class ListRowDelegate {
 public:
  struct Context {
    // The row's box in viewport coordinates.
    QRect rect;
    bool rightToLeft = false;
    const QWidget* view = nullptr;
    // The part of the row being painted (empty: all of it). What lies
    // outside is clipped away, so a delegate may skip drawing there.
    QRegion exposed;
  };

  virtual ~ListRowDelegate() = default;

  virtual int rowHeight(const QModelIndex& index, int width) const = 0;
  virtual void paint(QPainter& painter, const QModelIndex& index, const Context& context) const = 0;
  // The region of the row under `point` (in viewport coordinates): 0 for
  // none of its own; the meaning of the others is the delegate's.
  virtual int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const;
  // A wheel turn of `pixels` (positive: towards the start) over `point`
  // of a row that scrolls something inside itself: true when it moved, and
  // the view repaints the row; false passes the turn to the list.
  virtual bool scrollInside(const QModelIndex& index, const Context& context, const QPoint& point, int pixels) const;

  // The picture of a row: a key that stays with the row's item while the
  // model changes (empty for no picture), the widget made for it, brought
  // up to date when its row changes, and where it goes.
  virtual QString pictureKey(const QModelIndex& index) const;
  virtual QWidget* createPicture(const QModelIndex& index, QWidget* parent) const;
  virtual void updatePicture(QWidget* picture, const QModelIndex& index) const;
  virtual QRect pictureRect(const QModelIndex& index, const Context& context) const;
  // The region Enter or Space acts on for the row the keyboard is on (the
  // row as a whole by default).
  virtual int keyRegion(const QModelIndex& index) const;
  // The corner radius of a row's box, which the keyboard's focus ring
  // follows.
  virtual int rowRadius() const;
  // What a change of `roles` of a row repaints (all of them when empty):
  // the whole row unless the delegate knows those roles draw in less.
  virtual QRect changedRect(const QModelIndex& index, const Context& context, const QList<int>& roles) const;
};

// A list of a model's rows drawn by a delegate, in one column: an optional
// header widget above them, the rows painted only where in sight, a slim
// scroll bar, and picture widgets only for the rows in sight, so a list of
// thousands scrolls as lightly as a list of ten. A change of some rows
// repaints those rows alone.
//
// The keyboard walks the rows: Up and Down, Page Up and Page Down, Home
// and End move the current row and keep it in sight; Enter or Space taps
// it in the delegate's key region. The current row wears the program's
// focus ring while the focus came from the keyboard, never after a click.
//
// Pulling the list down past its top, by a mouse drag or by the wheel or
// touchpad scrolling on at the top, shows the refresh indicator and emits
// refreshPulled once the pull reaches kPullThreshold.
class ModelListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kPullThreshold = PullToRefreshGesture::kPullThreshold;
  static constexpr int kMaxPull = PullToRefreshGesture::kMaxPull;
  // A wheel pull that gets no further wheel events springs back.
  static constexpr qint64 kWheelPullSettleMs = PullToRefreshGesture::kWheelPullSettleMs;

  struct Spacing {
    int side = 16;
    int between = 12;
    // Above the first row: without a header, and below the header.
    int top = 8;
    int belowHeader = 12;
    int bottom = 16;
    // The narrowest a row gets.
    int minRowWidth = 200;
  };

  explicit ModelListView(QWidget* parent = nullptr);
  ~ModelListView() override;

  // Neither is owned; both must outlive the view's use of them.
  void setModel(QAbstractItemModel* model);
  QAbstractItemModel* model() const { return model_; }
  void setDelegate(const ListRowDelegate* delegate);
  void setSpacing(const Spacing& spacing);
  const Spacing& spacing() const { return spacing_; }
  // The widget above the rows, taken over; none removes it.
  void setHeader(QWidget* header);
  QWidget* header() const { return header_; }
  // The one opaque colour the list lies on, where it lies on one: the rows
  // are painted over it, and a repaint of some rows stops at the list
  // instead of painting again what lies below. Invalid or translucent: the
  // list is see-through (as it starts).
  void setBackdrop(const QColor& color);
  void setIndicatorColor(const QColor& color);
  void setIndicatorStroke(double width);

  int rowCount() const;
  int contentHeight() const;
  int maximumScrollExtent() const;
  int scrollOffset() const;
  void jumpTo(int offset);
  // In content coordinates.
  QRect rowRect(int row) const;
  // What the delegate draws changed for every row (a new look): the rows
  // in sight are measured again at once, keeping the first of them where it
  // stands, and the others over the next turns, a few milliseconds a turn,
  // with the rows in sight staying put. A row scrolled into sight before
  // its turn is measured as it comes. Any other change of the rows measures
  // them all at once.
  void remeasure();
  // Rows are still to be measured again after remeasure().
  bool isRemeasuring() const { return staleLeft_ > 0; }
  // The row under `viewportPoint` (-1 for none) and its delegate's region.
  int rowAt(const QPoint& viewportPoint, int* region = nullptr) const;
  // The first and last rows in sight; last < first when none is.
  std::pair<int, int> rowsInSight() const;

  // The row the keyboard is on (-1 for none), and whether its ring shows.
  int currentRow() const { return currentRow_; }
  void setCurrentRow(int row);
  bool showsKeyboardFocus() const;
  // The ring's box around the current row, in viewport coordinates.
  QRect focusRingRect() const;

  // The picture widgets alive now.
  int pictureCount() const { return int(pictures_.size()); }
  QWidget* pictureFor(const QString& key) const { return pictures_.value(key); }
  // Rows painted since the view was made.
  qint64 rowPaints() const { return rowPaints_; }

  // A refresh asked for by a pull runs: the indicator stays and turns.
  void setRefreshing(bool refreshing);
  bool isRefreshing() const { return pull_->isRefreshing(); }
  // How far the list is pulled now, in pixels; 0 at rest.
  double pullDistance() const { return pull_->pullDistance(); }
  QWidget* refreshIndicator() const;

 signals:
  void refreshPulled();
  // A tap (a press and release without a pull) on a row's region.
  void rowTapped(int row, int region);
  // The rows in sight changed: the model can fetch what they show ahead of
  // their painting.
  void rowsShown(int first, int last);

 protected:
  ListRowDelegate::Context contextFor(int row) const;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int headerHeight() const;
  void relayout();
  void measureRows();
  int rowWidth() const;
  void onRowsInserted(const QModelIndex& parent, int first, int last);
  // Tops from the rows' heights (their spacing in them).
  void setTops(const QVector<int>& heights);
  QVector<int> heights() const;
  int measuredHeight(int row, int width) const;
  // Measures again the rows in sight still left from remeasure(); those
  // above the first in sight are untouched, so it stays where it stands.
  void freshenInSight();
  void remeasureSlice();
  void forgetStale();
  // The first row in sight and where its top stands in the viewport (row
  // -1: none), kept there as the rows above it change their heights.
  struct Anchor {
    int row = -1;
    int at = 0;
  };
  Anchor anchorInSight() const;
  // Scrolls the anchor back where it stood: whether it got there (an end
  // of the range can stop it).
  bool keep(const Anchor& anchor);
  void updateScrollRange();
  void syncChildren();
  int firstRowAtOrBelow(int contentY) const;
  void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  // Moves the keyboard to `row` (clamped) and scrolls it into sight.
  void moveCurrent(int row);
  void updateRing();

  QPointer<QAbstractItemModel> model_;
  const ListRowDelegate* delegate_ = nullptr;
  QList<QMetaObject::Connection> modelConnections_;
  Spacing spacing_;
  QPointer<QWidget> header_;
  QColor backdrop_;
  // Row tops in content coordinates, and one more entry past the last row.
  QVector<int> tops_;
  // Rows are measured when the list is shown: it was hidden when they
  // changed, at a width it may not keep.
  bool measureDue_ = false;
  // The rows measured in the delegate's former look, after remeasure().
  QVector<char> stale_;
  int staleLeft_ = 0;
  QTimer* remeasureTimer_;
  QHash<QString, QWidget*> pictures_;
  std::pair<int, int> shownRows_{0, -1};
  qint64 rowPaints_ = 0;

  // The shared pull gesture, fed from this list's own handlers so that a
  // pull is never a tap.
  PullToRefreshGesture* pull_;
  int currentRow_ = -1;
  bool keyboardFocus_ = false;
};

}  // namespace maralen
