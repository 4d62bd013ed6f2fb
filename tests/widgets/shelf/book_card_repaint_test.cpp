// A download step on a shelf card repaints its status area alone, and what
// that partial repaint leaves on screen is what a full paint of the card
// draws: the fast fill inside the card's rounding matches the rounded one.
#include "controllers/bookshelf/bookshelf_list_model.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "services/book_files_fixture.h"
#include "services/book_repository_test_access.h"
#include "services/recommendation_service.h"
#include "support/coro_helpers.h"
#include "widgets/shelf/book_card_delegate.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

class NoFeed final : public RecommendationService {
 public:
  QCoro::Task<std::optional<RecommendationFeedResult>> fetchFeed(int) override { co_return std::nullopt; }
  void trackBookOpen(const BookModel&, const QString&) override {}
};

QList<BookModel> threeBooks() {
  QList<BookModel> books;
  for (int i = 0; i < 3; ++i) {
    BookModel book;
    book.id = QStringLiteral("card%1").arg(i);
    book.title = QStringLiteral("Қан мен тер, %1-кітап").arg(i + 1);
    book.author = QStringLiteral("Әбдіжәміл Нұрпейісов");
    book.description = QStringLiteral("Арал өңіріндегі балықшылар ауылының тағдыры туралы трилогия.");
    book.createdAt = QStringLiteral("2024-0%1-01T00:00:00Z").arg(i + 1);
    books << book;
  }
  return books;
}

// The fake service stands for the servers, so the covers' look-ups end.
class BookCardRepaintTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    BookshelfSeams seams;
    seams.watchRepository = false;
    seams.recommendations = std::make_shared<NoFeed>();
    state = std::make_unique<BookshelfScreenState>(BookshelfParams{}, seams);
    state->onBooks(threeBooks());
    model = std::make_unique<BookshelfListModel>(state.get());
    list = std::make_unique<BookshelfListView>(model.get(), nullptr);
    list->resize(900, 640);
    list->show();
    letEventsRun(20);
  }
  void TearDown() override {
    list.reset();
    model.reset();
    state->dispose();
    // The shelf asked for the covers in the background: that work ends first.
    // Its pauses run on the test's virtual clock.
    for (int step = 0; step < 200 && !BookRepositoryTestAccess::coversIdle(); ++step) {
      clock->advance(100);
      letEventsRun(5);
    }
    EXPECT_TRUE(BookRepositoryTestAccess::coversIdle()) << "the cover back-fill did not end";
    BookFilesTest::TearDown();
  }
  QRect viewportRectOf(int row) const { return list->cardRect(row).translated(0, -list->scrollOffset()); }
  ListRowDelegate::Context contextOf(int row) const { return {viewportRectOf(row), false, list->viewport()}; }
  QImage render(const QRegion& region = {}) const {
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A region lands where it lies in the view.
    list->viewport()->render(&image, region.isEmpty() ? QPoint() : region.boundingRect().topLeft(), region);
    return image;
  }

  std::unique_ptr<BookshelfScreenState> state;
  std::unique_ptr<BookshelfListModel> model;
  std::unique_ptr<BookshelfListView> list;
};

TEST_F(BookCardRepaintTest, ADownloadStepRepaintsTheStatusAreaAloneOtherChangesTheCard) {
  const BookCardDelegate delegate(model.get(), nullptr);
  const int row = 1;
  const QString id = model->bookAt(row).id;
  const QModelIndex index = model->index(row);
  const QList<int> step{BookshelfListModel::DownloadProgressRole, BookshelfListModel::DownloadStatusRole};

  // Not downloading: any change is the whole card.
  EXPECT_EQ(delegate.changedRect(index, contextOf(row), step), viewportRectOf(row));

  QList<QList<int>> emitted;
  QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { emitted << roles; });
  state->updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), 0.1);
  state->updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), 0.2);
  // The start of a download changes the card; the next step only its roles.
  ASSERT_EQ(emitted.size(), 2);
  EXPECT_TRUE(emitted.at(0).isEmpty());
  EXPECT_EQ(emitted.at(1), step);

  const QRect changed = delegate.changedRect(index, contextOf(row), step);
  EXPECT_TRUE(viewportRectOf(row).contains(changed));
  EXPECT_LT(changed.height(), viewportRectOf(row).height() / 3);
  EXPECT_EQ(delegate.changedRect(index, contextOf(row), {}), viewportRectOf(row));
  EXPECT_EQ(delegate.changedRect(index, contextOf(row), {BookshelfListModel::TitleRole}), viewportRectOf(row));
}

TEST_F(BookCardRepaintTest, WhatAPartialRepaintLeavesIsWhatAFullPaintDraws) {
  const BookCardDelegate delegate(model.get(), nullptr);
  const int row = 1;
  const QString id = model->bookAt(row).id;
  state->updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), 0.1);
  state->updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), 0.2);
  letEventsRun(20);
  const QRect changed =
      delegate.changedRect(model->index(row), contextOf(row),
                           {BookshelfListModel::DownloadProgressRole, BookshelfListModel::DownloadStatusRole});
  QImage partial = render();
  const QImage areaBefore = partial.copy(changed);

  // The next step, painted over the old picture in its area only.
  state->updateDownloadStatus(id, QStringLiteral("Мұқаба жүктелуде..."), 0.7);
  letEventsRun(20);
  {
    const QImage area = render(QRegion(changed));
    QPainter painter(&partial);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(changed.topLeft(), area, changed);
  }
  EXPECT_NE(partial.copy(changed), areaBefore) << "the step did not change its area";

  const QImage full = render();
  ASSERT_EQ(partial.size(), full.size());
  // The cover's download overlay glows on its own clock: it is left out.
  const QRect cover = delegate.pictureRect(model->index(row), contextOf(row));
  int differing = 0;
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x)
      if (!cover.contains(x, y) && partial.pixel(x, y) != full.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace maralen::testing
