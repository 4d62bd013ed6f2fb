#pragma once

#include "widgets/reader/book_page_frame.h"
#include "widgets/reader/page_turn_seam.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace maralen {

class BookPagination;
class SettingsController;

// The whole of book mode: the outer surface, the bound-book frame and, in
// it, the page-turn view over the pages. A page's view is made only when
// the turn view asks for it (the page shown and those a turn captures) or
// as a neighbour of the page shown, and goes again once the reader has
// turned more than kBuiltAround pages away from it. On every layout it
// asks the pagination to fit the area (which keeps the pages unless
// something that matters changed) and stores the page count after each
// new pagination under "total_pages_<id>".
//
// The pagination belongs to the reader (the pages outlive book mode);
// this view reads and moves its current page.
class BookModeView final : public QWidget {
  Q_OBJECT
 public:
  // The pages on each side of the one shown whose views stay made: the two
  // a turn captures and one more, so that turning back and forth makes
  // nothing again. Pages further away let their views go.
  static constexpr int kBuiltAround = 2;

  struct Inputs {
    BookPagination* pagination = nullptr;
    SettingsController* settings = nullptr;
    QString bookId;
    QString bookTitle;
    QColor outerSurface;
    QColor paper;
    QColor pageShadow;
    // Makes the interactive view of the segment at a position; null for a
    // position no longer in the list.
    std::function<QWidget*(qint64 position)> buildSegment;
    // A tap in the middle of a page.
    std::function<void()> onTap;
    // After a turn the view made itself; the pagination already shows the
    // new page. The reader saves its progress here.
    std::function<void(qint64 pageIndex)> onPageChanged;
    // The page-turn view; the plain one when empty.
    PageTurnFactory turnFactory;
  };

  explicit BookModeView(Inputs inputs, QWidget* parent = nullptr);
  ~BookModeView() override;

  // Paginates when needed and rebuilds the pages; call after the current
  // page moved from outside (contents, search, bookmarks, narration), after
  // a settings change or after the segment list changed.
  void refresh();
  // The colours of a new theme: the view and the page shown stay, the
  // pages are drawn again in the new colours.
  void setColors(const QColor& outerSurface, const QColor& paper, const QColor& pageShadow);

  BookFrame* frame() const { return frame_; }
  PageTurnSeam* turnView() const { return turn_.get(); }
  // The view of a page, while one is made; null otherwise.
  BookPageView* pageView(int index) const;
  // How many page views are made now, and how many pages there are.
  int pageViewCount() const;
  int pageCount() const { return count_; }

 signals:
  // After each new pagination, with the page count.
  void paginated(qint64 pageCount);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What a layout may reuse: on a resize the pages stay unless the
  // pagination changed; after a jump only the index moves; after a
  // settings change every page is made again.
  enum class Reason { Resize, Jump, Settings };
  void layoutPages(Reason reason);
  void handlePageChanged(int index);
  // The page shown and the two beside it, which a turn captures; the pages
  // further than kBuiltAround let their views go.
  // A page a turn of the event loop, from the next turn on.
  void buildAround(int index);
  void scheduleBuildAround();
  bool buildScheduled_ = false;
  void releaseAwayFrom(int index);
  // The view of a page of the current cutting, made if it was not.
  BookPageView* makePage(int index);
  void dropPage(BookPageView* page);

  Inputs in_;
  BookFrame* frame_;
  std::unique_ptr<PageTurnSeam> turn_;
  // The page views made, by index, for the cutting and look below.
  std::map<int, QPointer<BookPageView>> pages_;
  int count_ = 0;
  BookPageLook look_;
  // The paper the pages were made on.
  QColor pagesPaper_;
  quint64 pagesVersion_ = 0;
  QMetaObject::Connection settingsConnection_;
  QMetaObject::Connection lookConnection_;
  QMetaObject::Connection soundConnection_;
  // The page-turn sound the turn view was last given.
  bool soundGiven_ = false;
};

}  // namespace maralen
