// A shelf of book covers drawn offscreen on a light and a dark ground: cached
// cover files, one book downloading under its overlay, one with the cloud
// badge and one without any cover. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder) to
// be looked at; the test checks what can be measured: the covers fill their
// boxes, the overlay darkens its cover and shows the truncated percentage,
// and the placeholder is drawn.
#include "widgets/shelf/book_thumbnail.h"

#include "platform/app_paths.h"
#include "services/book_files_fixture.h"
#include "services/book_repository_test_access.h"
#include "theme/app_theme.h"

#include <QDir>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// A cover as a publisher might make one: a gradient, a band and a frame.
void writeCover(const QString& path, const QColor& top, const QColor& bottom) {
  QImage image(600, 900, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 900);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.fillRect(image.rect(), fill);
  painter.fillRect(QRect(0, 560, 600, 120), QColor(255, 255, 255, 70));
  painter.setPen(QPen(QColor(255, 255, 255, 200), 10));
  painter.drawRect(QRect(40, 40, 520, 820));
  painter.setBrush(QColor(255, 255, 255, 160));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(300, 300), 110, 110);
  painter.end();
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(image.save(path, path.endsWith(".jpg") ? "JPG" : "PNG"));
}

class BookShelfScreenshot : public BookFilesTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(waitUntil(
        [&] {
          const qint64 due = clock->nextDueInMs();
          if (due >= 0 && due <= BookRepository::kCoversChangedDelayMs) clock->advance(due);
          return BookRepositoryTestAccess::coversIdle() && clock->pendingTimers() == 0;
        },
        "the repository's cover work"));
    BookFilesTest::TearDown();
  }
};

TEST_F(BookShelfScreenshot, CoversWithADownloadOverlayInBothThemes) {
  const QString folder = QDir(support()).filePath("book_covers");
  const QList<std::pair<QColor, QColor>> colours = {{QColor(0x1C, 0x9B, 0x63), QColor(0x0B, 0x4D, 0x31)},
                                                    {QColor(0xE0, 0x7A, 0x3F), QColor(0x8A, 0x2E, 0x12)},
                                                    {QColor(0x3F, 0x6F, 0xE0), QColor(0x16, 0x25, 0x6B)},
                                                    {QColor(0xC9, 0xA2, 0x27), QColor(0x6B, 0x4E, 0x0B)},
                                                    {QColor(0x8E, 0x44, 0xAD), QColor(0x3A, 0x12, 0x4F)}};
  QList<BookModel> books;
  for (int i = 0; i < 6; ++i) {
    BookModel book;
    book.id = QStringLiteral("shelf%1").arg(i);
    book.title = QStringLiteral("Кітап %1").arg(i);
    if (i < colours.size()) {
      const QString path = QDir(folder).filePath(book.id + (i % 2 ? ".jpg" : ".png"));
      writeCover(path, colours[i].first, colours[i].second);
      book.localCoverPath = path;
    }
    book.isDownloaded = i == 0;
    books << book;
  }

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x12, 0x18, 0x15) : AppTheme::light().scaffoldBackground);
    window.setPalette(palette);
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(20);
    std::vector<BookThumbnail*> views;
    for (int i = 0; i < books.size(); ++i) {
      BookThumbnail::Options options;
      options.useBuiltInCover = true;
      options.showDownloadBadge = true;
      options.isDownloading = i == 2;
      options.downloadProgress = 0.999;
      auto* view = new BookThumbnail(books[i], options);
      view->setFixedSize(140, 210);
      grid->addWidget(view, i / 3, i % 3);
      views.push_back(view);
    }
    window.resize(24 * 2 + 140 * 3 + 20 * 2, 24 * 2 + 210 * 2 + 20);
    window.show();
    ASSERT_TRUE(waitUntil([&] {
      for (BookThumbnail* v : views)
        if (v->advanceQueued() || v->shown() == BookThumbnail::Shown::Loading) return false;
      return true;
    }));
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(dark ? "book_shelf_dark" : "book_shelf_light")));

    for (int i = 0; i < colours.size(); ++i) {
      EXPECT_EQ(views[i]->shown(), BookThumbnail::Shown::Picture) << i;
      EXPECT_EQ(views[i]->picture().width(), views[i]->decodeWidth()) << i;
    }
    EXPECT_EQ(views[5]->shown(), BookThumbnail::Shown::Placeholder);
    EXPECT_TRUE(views[1]->showsBadge());
    EXPECT_FALSE(views[0]->showsBadge());
    ASSERT_NE(views[2]->downloadAnimation(), nullptr);
    EXPECT_EQ(views[2]->downloadAnimation()->percentText(), "99%");
    // The overlay darkens its cover: the corner of the downloading cover is
    // far darker than the same corner of an uncovered one.
    const double ratio = shot.devicePixelRatio();
    auto at = [&](BookThumbnail* v, QPoint p) {
      const QPoint inWindow = v->mapTo(&window, p);
      return QColor(shot.pixel(qRound(inWindow.x() * ratio), qRound(inWindow.y() * ratio)));
    };
    EXPECT_LT(at(views[2], QPoint(12, 200)).lightness(), 60);
    EXPECT_GT(at(views[3], QPoint(12, 200)).lightness(), 20);
    // A cover fills its box to the edge (inside the rounded corners).
    EXPECT_NE(at(views[0], QPoint(70, 2)), palette.color(QPalette::Window));
  }
}

}  // namespace
}  // namespace maralen::testing
