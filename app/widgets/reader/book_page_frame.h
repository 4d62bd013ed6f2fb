#pragma once

#include "theme/app_colors.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QScrollArea;

namespace maralen {

class SettingsController;
class ToteText;

// `a` moved towards `b` by `t` (0 keeps `a`, 1 gives `b`), alpha included.
QColor blendTowards(const QColor& a, const QColor& b, double t);

// A thin vertical scroll bar in the text colour over a clear ground, for the
// reader's pages and panels.
void useReaderScrollBar(QAbstractScrollArea* area, const QColor& text);

// The colours of the bound-book frame for a paper colour.
struct BookFrameColors {
  QColor outerBlock;
  QColor outerBorder;
  QColor innerBlock;
  QColor innerLines;
  // Spine shadow stops 0, 0.32, 0.68 (1 is transparent).
  QColor spineShadow[3];
  QColor edgeShade;

  static BookFrameColors forPaper(const QColor& paper, bool dark);
};

// What a page draws with, taken from the reading settings.
struct BookPageLook {
  QColor paper;
  QColor text;
  bool dark = false;
  // Tote: the spine is on the right.
  bool rightToLeft = false;

  QColor runningHeadColor() const;
  QColor headRuleColor() const;
  QColor folioColor() const;
  QColor folioRuleColor() const;
  static BookPageLook of(const SettingsController& settings);
};

// The frame drawn like a bound book around the page-turn view: an outer
// block with stacked page edges on the free side and at the foot, an inner
// block, the spine's shadow and the free edge's shade over the pages. The
// spine is on the left for left-to-right text and on the right for tote.
class BookFrame final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 820;
  static constexpr int kMarginX = 12;
  static constexpr int kMarginY = 14;
  static constexpr double kSpineShadowWidth = 28;
  static constexpr double kEdgeShadeWidth = 10;

  BookFrame(QWidget* content, const QColor& paper, const QColor& pageShadow, bool dark, bool rightToLeft,
            QWidget* parent = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  void setLook(const QColor& paper, const QColor& pageShadow, bool dark, bool rightToLeft);
  bool rightToLeft() const { return rightToLeft_; }
  const BookFrameColors& colors() const { return colors_; }

  // The outer block inside the widget, and the pages' area inside it.
  QRectF outerBlockRect() const;
  QRectF contentRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Shades;
  void relayout();
  void paintBlocks(QPainter& painter) const;
  // The part of the widget the blocks and their shadows cover, in whole
  // device pixels; the rest is left clear.
  QRect pictureRect() const;
  // The parts of it that show: all of it, or around an opaque content the
  // bands between the content's inside and the picture's edges.
  QList<QRect> shownParts() const;
  std::vector<BoxShadow> shadows() const;

  QPointer<QWidget> content_;
  Shades* shades_;
  QColor paper_;
  QColor pageShadow_;
  bool dark_ = false;
  bool rightToLeft_ = false;
  BookFrameColors colors_;
  // The blocks and their shadows, painted once per size and look, a
  // picture for each part shown.
  struct Part {
    QRect area;
    QPixmap picture;
  };
  QList<Part> pictures_;
  qreal pictureRatio_ = 0;
};

// One page of book mode: the running head (the book's title on one line,
// with a hairline rule), the page's segment views in a body that scrolls
// when they are taller, and the folio "3 / 12" between two short rules.
// The segment views are made when the page is first shown, or when its
// owner asks (the pages beside the one shown, which a turn captures), so a
// long book's pages cost little until they are turned to; the owner lets
// them go again once the reader has turned away from the page.
class BookPageView final : public QWidget {
  Q_OBJECT
 public:
  using SegmentViewBuilder = std::function<QWidget*(qint64 position)>;

  BookPageView(QList<qint64> positions, int pageNumber, int pageCount, QString bookTitle, BookPageLook look,
               SegmentViewBuilder buildSegment, QWidget* parent = nullptr);

  static QString folioText(int pageNumber, int pageCount);

  const QList<qint64>& positions() const { return positions_; }
  int pageNumber() const { return pageNumber_; }
  int pageCount() const { return pageCount_; }
  const BookPageLook& look() const { return look_; }
  bool isBuilt() const { return built_; }
  // Makes the head, body and folio now (done on first show).
  void ensureBuilt();
  // Deletes what ensureBuilt() made, down to the bare page; the next show
  // makes it again. Nothing happens to a page that is shown or that holds
  // the keyboard focus.
  void release();

  ToteText* runningHead() const { return head_; }
  ToteText* folio() const { return folio_; }
  QScrollArea* body() const { return body_; }
  // The segment views shown, in order.
  QList<QWidget*> segmentViews() const { return segmentViews_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<qint64> positions_;
  int pageNumber_;
  int pageCount_;
  QString title_;
  BookPageLook look_;
  SegmentViewBuilder buildSegment_;
  bool built_ = false;
  ToteText* head_ = nullptr;
  ToteText* folio_ = nullptr;
  QScrollArea* body_ = nullptr;
  QList<QWidget*> segmentViews_;
};

}  // namespace maralen
