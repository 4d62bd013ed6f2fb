#pragma once

#include "documents/segment_model.h"
#include "utils/async.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QScrollBar;

namespace maralen {

class SettingsController;
class SharedSegmentRenderer;

// The article reader's list of segment renderers, sized to its content and
// scrolled by the screen. Book cards leave the flow: only the last one is
// shown, at the end.
//
// Inside a scroll area the column is laid out lazily: the segments in sight
// and a screen either side are made and measured at once, the rest in short
// slices while the loop is idle (or at once as they scroll into sight).
// Until a segment is measured its height is an estimate, so the column's
// extent is whole from the start; a corrected estimate above the top of the
// viewport moves the scroll position with it, so the text in sight stays put.
// Outside a scroll area every segment is made and measured when the column
// gets its width.
class ArticleSegmentsView : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QList<Segment> segments;
    // The process's settings when none.
    QPointer<SettingsController> settingsController;
    std::function<QString(const QString&)> textTransform;
    std::optional<Qt::LayoutDirection> textDirection;
    std::function<QCoro::Task<void>(BookCardData)> onBookTap;
    std::optional<double> screenHeight;
    // Heights measured by an earlier column of the same segments at
    // `heightHintsWidth`: better estimates than the text's length.
    std::vector<int> heightHints;
    int heightHintsWidth = 0;
  };

  // A reading place in the column: the segment at the top of the viewport,
  // how far into it in pixels and its height then. On a segment of another
  // height the place is the same share of it. A segment index equal to the
  // count means past the end.
  struct Place {
    int segment = 0;
    int offset = 0;
    int height = 0;
    bool operator==(const Place&) const = default;
  };

  explicit ArticleSegmentsView(Inputs inputs, QWidget* parent = nullptr);
  ~ArticleSegmentsView() override;

  static QList<Segment> buildDisplaySegments(const QList<Segment>& segments);
  // Every segment's renderer, in order; makes those not made yet.
  QList<SharedSegmentRenderer*> renderers();
  // The renderers made so far, in order, without making any.
  QList<SharedSegmentRenderer*> madeRenderers() const;
  int segmentCount() const { return int(slots_.size()); }
  bool isMade(int segment) const;
  // Whether the segment's height is its measured one at the current width.
  bool isMeasured(int segment) const;
  // The segment's box in the column (its height an estimate until measured).
  QRect segmentRect(int segment) const;
  // Every segment made and measured at the current width.
  bool isLaidOut() const;
  // Completes once the column is laid out (or gone); a new one for every
  // change that needs laying out again.
  Completion<void> whenLaidOut() const { return laidOutCompletion_; }
  // Makes and measures everything now (an export needs the whole page).
  void finishLayout();
  // The reading place at the top of the viewport; none outside a scroll
  // area or while the viewport's top lies above the column.
  std::optional<Place> placeAtTop() const;
  // Scrolls so that the place is at the top of the viewport, now if the
  // column has its width, else once it gets it.
  void reveal(const Place& place);
  // The measured heights at `measuredWidth()`, 0 for those not measured.
  std::vector<int> measuredHeights() const;
  int measuredWidth() const { return width_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  // The whole column is made and measured.
  void laidOut();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    Segment segment;
    SharedSegmentRenderer* renderer = nullptr;
    int height = 0;
    int top = 0;
    bool measured = false;
  };
  struct Anchor {
    int segment = 0;
    int offset = 0;
  };

  SharedSegmentRenderer* make(int segment);
  // Measures a made segment at the current width; true when its height changed.
  bool measure(int segment);
  int estimate(int segment, int width) const;
  int estimatedTotal(int width) const;
  void restack();
  // The viewport's span in the column's coordinates; none outside a scroll area.
  std::optional<std::pair<int, int>> sight() const;
  QAbstractScrollArea* scrollArea() const;
  QScrollBar* scrollBar() const;
  void follow();
  std::optional<Anchor> anchorAtTop() const;
  // Lays out what is in sight (and a screen either side) now.
  void fillSight();
  void fillSightNow();
  // Measured heights changed: the column takes its new height at once and
  // the anchored text stays where it was.
  void commit(std::optional<Anchor> anchor);
  void settleExtent();
  void scrollTo(int columnY);
  void applyPendingPlace();
  void scheduleSlice();
  void runSlice();
  int nextToLayOut() const;
  void markUnmeasured();
  void noteLaidOut();

  Inputs inputs_;
  std::vector<Slot> slots_;
  // The width the measured heights hold for; 0 before the first.
  int width_ = 0;
  int total_ = 0;
  // Text's area per character, learnt from the measured text segments.
  double textArea_ = 0;
  double textChars_ = 0;
  QPointer<QScrollBar> followed_;
  QPointer<QWidget> followedViewport_;
  std::optional<Place> pendingPlace_;
  bool adjusting_ = false;
  // Inside a layout pass: a resize it causes is not a new pass.
  bool filling_ = false;
  QTimer slice_;
  Completion<void> laidOutCompletion_;
};

}  // namespace maralen
