// Offscreen pictures of a page turning, to be looked at: a tap turn and a
// drag held near the bottom corner, in both directions of script. They are
// written where MARALEN_SCREENSHOT_DIR points (else into the test's
// temporary folder); the test checks what can be measured: every frame
// moves on, and the sheet's shadow darkens the page beneath.
#include "widgets/reader/book_page_turn_view.h"

#include "platform/app_paths.h"
#include "platform/reduced_motion.h"
#include "support/virtual_clock.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

constexpr int kW = 420;
constexpr int kH = 560;
const QColor kPaper(0xFB, 0xF7, 0xEE);

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return maralen::AppPaths::ensure(named.isEmpty() ? QDir(maralen::AppPaths::temporary()).filePath("screenshots")
                                                   : named);
}

QWidget* textPage(int number) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 28, 28, 20);
  auto* heading = new QLabel(QStringLiteral("%1-тарау").arg(number));
  QFont big = heading->font();
  big.setPointSize(18);
  big.setBold(true);
  heading->setFont(big);
  column->addWidget(heading);
  auto* text =
      new QLabel(QStringLiteral("Абай Құнанбайұлы 1845 жылы дүниеге келген. Ол ақын, ағартушы және ойшыл "
                                "болған. Оның «Қара сөздері» адамгершілік, білім және еңбек туралы ой "
                                "толғайды. Кітапханада 25 000 кітап бар, оқырмандар күн сайын келеді."));
  text->setWordWrap(true);
  QFont body = text->font();
  body.setPointSize(12);
  text->setFont(body);
  column->addWidget(text);
  column->addStretch();
  auto* footer = new QLabel(QString::number(number));
  footer->setAlignment(Qt::AlignCenter);
  column->addWidget(footer);
  return page;
}

QImage strip(const std::vector<QImage>& frames) {
  QImage out(int(frames.size()) * (kW + 8), kH, QImage::Format_RGB32);
  out.fill(QColor(0x55, 0x55, 0x55));
  QPainter painter(&out);
  for (std::size_t i = 0; i < frames.size(); ++i) painter.drawImage(int(i) * (kW + 8), 0, frames[i]);
  return out;
}

// Pixels of plain paper on the settled page that the frame shows darker.
int shadedPaper(const QImage& frame, const QImage& settled) {
  int count = 0;
  const int paper = qGray(kPaper.rgb());
  for (int y = 0; y < frame.height(); y += 2)
    for (int x = 0; x < frame.width(); x += 2)
      if (qGray(settled.pixel(x, y)) >= paper - 3 && qGray(frame.pixel(x, y)) < paper - 12) ++count;
  return count;
}

// Three text pages in `holder` until the view takes them.
maralen::BookPageTurnView::Inputs threePages(QWidget& holder) {
  maralen::BookPageTurnView::Inputs in;
  std::vector<QWidget*> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(textPage(i + 1));
    pages.back()->setParent(&holder);
  }
  in.pageCount = 3;
  in.page = [pages](int index) { return pages.at(std::size_t(index)); };
  return in;
}

}  // namespace

TEST(BookPageTurnScreenshot, APageCurlsShadesAndCastsItsShadow) {
  maralen::testing::ScopedVirtualClock clock;
  maralen::ReducedMotion::setForTests(false);
  for (const bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    QWidget holder;
    maralen::BookPageTurnView::Inputs in = threePages(holder);
    in.paperColor = kPaper;
    in.shadowColor = QColor(0, 0, 0, 80);
    in.rightToLeft = rightToLeft;
    maralen::BookPageTurnView view(std::move(in));
    view.resize(kW, kH);
    view.show();
    QApplication::processEvents();

    std::vector<QImage> frames{view.grab().toImage()};
    const double forwardX = rightToLeft ? 0.1 * kW : 0.9 * kW;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(forwardX, 0.85 * kH), view.mapToGlobal(QPointF()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(forwardX, 0.85 * kH), view.mapToGlobal(QPointF()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    ASSERT_TRUE(view.isTurning());
    // The turn starts fast and slows down as the sheet settles.
    for (const int ms : {16, 24, 30, 40, 60}) {
      clock->advance(ms);
      QApplication::processEvents();
      frames.push_back(view.grab().toImage());
    }
    clock->advance(400);
    QApplication::processEvents();
    frames.push_back(view.grab().toImage());
    ASSERT_EQ(view.currentIndex(), 1);

    const QString name = QStringLiteral("page_turn_%1.png").arg(rightToLeft ? "rtl" : "ltr");
    ASSERT_TRUE(strip(frames).save(QDir(screenshotFolder()).filePath(name)));
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;
    // In the middle of the turn the roll's shading and its shadow darken
    // paper that is plain once the page has settled.
    EXPECT_GT(shadedPaper(frames[3], frames.back()), 300);
  }
}

TEST(BookPageTurnScreenshot, ADragHeldNearTheCornerTiltsTheFold) {
  maralen::testing::ScopedVirtualClock clock;
  maralen::ReducedMotion::setForTests(false);
  QWidget holder;
  maralen::BookPageTurnView::Inputs in = threePages(holder);
  in.paperColor = kPaper;
  maralen::BookPageTurnView view(std::move(in));
  view.resize(kW, kH);
  view.show();
  QApplication::processEvents();
  auto send = [&](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  };
  std::vector<QImage> frames;
  send(QEvent::MouseButtonPress, QPointF(kW - 10, kH - 20));
  for (const double x : {0.8, 0.55, 0.3}) {
    send(QEvent::MouseMove, QPointF(x * kW, kH - 60));
    QApplication::processEvents();
    frames.push_back(view.grab().toImage());
    ASSERT_NE(view.curl(), nullptr);
    EXPECT_NE(view.curl()->inputs().angle, 0);
  }
  ASSERT_TRUE(strip(frames).save(QDir(screenshotFolder()).filePath("page_turn_corner_drag.png")));
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;
}
