// Book mode's bound page, the contents panel and the bookmarks panel drawn
// offscreen in both scripts and on the light and the dark reading
// background. The pictures are written where MARALEN_SCREENSHOT_DIR points
// (else into the test's temporary folder) to be looked at; the test checks
// what can be measured: the spine's shade is on the side the script binds
// on, and the panels carry ink on their background.
#include "controllers/book_pagination.h"
#include "documents/toc_entry.h"
#include "platform/app_paths.h"
#include "support/image_checks.h"
#include "theme/app_theme.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/reader_panels.h"
#include "widgets/reader/reader_views_fixture.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
}

// Mean lightness of a column band of the picture.
double lightness(const QImage& image, int x0, int x1, int y0, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += QColor(image.pixel(x, y)).lightnessF();
  return n ? sum / n : 0;
}

class ReaderBookScreenshot : public ReaderViewsTest {
 protected:
  void SetUp() override {
    const QStringList families = QFontDatabase::families();
    ASSERT_TRUE(families.contains(AppTheme::kazakhTextFontFamily()) &&
                families.contains(AppTheme::fallbackFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
    ReaderViewsTest::SetUp();
  }
  static QString name(const char* what, bool tote, bool dark) {
    return QStringLiteral("%1-%2-%3.png").arg(QLatin1String(what), tote ? "tote" : "cyrillic", dark ? "dark" : "light");
  }
};

TEST_F(ReaderBookScreenshot, TheBoundPageAndThePanelsInBothScriptsAndThemes) {
  const QList<Segment> segments = book(60, 160);
  const QString folder = screenshotFolder();
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      setLook(tote, dark);
      const QColor paper = QColor::fromRgba(settings->backgroundColor());
      BookPagination pagination;
      pagination.setSegments(segments);
      pagination.positionLoaded(2, std::nullopt);
      BookModeView::Inputs inputs;
      inputs.pagination = &pagination;
      inputs.settings = settings;
      inputs.bookId = QStringLiteral("b1");
      inputs.bookTitle = QStringLiteral("Абай жолы — роман-эпопея, бірінші кітап");
      inputs.outerSurface = dark ? QColor(0x0B1120) : QColor(0xEDE6DA);
      inputs.paper = paper;
      inputs.pageShadow = QColor(0, 0, 0, dark ? 133 : 41);
      inputs.buildSegment = segmentViews(segments);
      BookModeView view(std::move(inputs));
      view.resize(760, 820);
      view.show();
      ASSERT_GT(pagination.pageCount(), 3);
      ASSERT_EQ(pagination.currentPageIndex(), 2);
      const QImage page = view.grab().toImage();
      ASSERT_TRUE(page.save(QDir(folder).filePath(name("book-page", tote, dark))));

      // The spine's shadow darkens the pages' bound edge against the free one.
      const QRect pages = view.frame()->contentRect().toRect();
      const int y0 = pages.top() + 60;
      const int y1 = pages.top() + 160;
      const double left = lightness(page, pages.left() + 1, pages.left() + 6, y0, y1);
      const double right = lightness(page, pages.right() - 6, pages.right() - 1, y0, y1);
      if (tote)
        EXPECT_LT(right, left) << "tote binds on the right";
      else
        EXPECT_LT(left, right) << "Cyrillic binds on the left";
      // The body and the folio carry ink.
      BookPageView* shown = view.pageView(2);
      const QRect folio(shown->folio()->mapTo(&view, QPoint(0, 0)), shown->folio()->size());
      EXPECT_GT(inkPixels(page, folio, paper.rgb()), 10) << "the folio";
      const QRect body(shown->body()->mapTo(&view, QPoint(0, 0)), shown->body()->size());
      EXPECT_GT(inkPixels(page, body, paper.rgb()), 500) << "the page's text";

      // The panels, side by side on the outer surface.
      QWidget stage;
      stage.setAutoFillBackground(true);
      QPalette palette = stage.palette();
      palette.setColor(QPalette::Window, dark ? QColor(0x0B1120) : QColor(0xEDE6DA));
      stage.setPalette(palette);
      auto* row = new QHBoxLayout(&stage);
      auto* contents = new ContentsPanel(buildTocEntries(segments).mid(0, 5), settings, &stage);
      QList<BookmarkModel> marks = {
          {0, 0.0, QStringLiteral("Абай жолы - Бетбелгі"), std::nullopt},
          {0, 1532.5, QStringLiteral("Тоғызыншы тарау"), QStringLiteral("Құнанбайдың ауылы, көктем, 1853 жыл")},
      };
      auto* bookmarks = new BookmarksPanel(marks, settings, &stage);
      auto* empty = new BookmarksPanel({}, settings, &stage);
      row->addWidget(contents, 0, Qt::AlignTop);
      row->addWidget(bookmarks, 0, Qt::AlignTop);
      row->addWidget(empty, 0, Qt::AlignTop);
      stage.resize(960, 420);
      stage.show();
      const QImage panels = stage.grab().toImage();
      ASSERT_TRUE(panels.save(QDir(folder).filePath(name("reader-panels", tote, dark))));
      for (ReaderPanel* panel : std::initializer_list<ReaderPanel*>{contents, bookmarks, empty}) {
        const QRect body(panel->body()->mapTo(&stage, QPoint(0, 0)), panel->body()->size());
        EXPECT_GT(inkPixels(panels, body, paper.rgb()), 40) << panel->objectName().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace maralen::testing
