/*
 * Builds a child image from the book's usable addresses and keeps it exactly as large as the
 * thumbnail. While the image loads, and again when it fails, the same locally painted cover stands
 * in, so both states look alike. The constructor sets up the child once and keeps no reference to
 * the book; resizeEvent() then does the layout by hand.
 */
#include "widgets/book_thumbnail.h"

#include "widgets/resilient_network_image.h"

#include <QLinearGradient>
#include <QPainter>

namespace maralen {
namespace {

// A closed book in the theme's greens.
class BuiltInCover final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0xE3, 0xEE, 0xE6));
    fill.setColorAt(1, QColor(0xC7, 0xDA, 0xCC));
    painter.fillRect(rect(), fill);
    const double w = width() * 0.42;
    const double h = w * 1.25;
    // Centres the book: in a 100 by 140 box w is 42 and h is 52.5, so it starts at x 29 and y
    // 43.75.
    const QRectF book(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1C, 0x9B, 0x63));
    painter.drawRoundedRect(book, 3, 3);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRect(QRectF(book.left() + w * 0.18, book.top() + h * 0.2, w * 0.6, h * 0.07));
    painter.drawRect(QRectF(book.left() + w * 0.18, book.top() + h * 0.34, w * 0.45, h * 0.05));
  }
};

}  // namespace

// Absent and blank addresses are skipped, and the ones kept go in untrimmed. With neither set the
// list is empty.
QStringList BookThumbnail::coverCandidates(const BookModel& book) {
  QStringList out;
  for (const std::optional<QString>& url : {book.coverUrl, book.thumbnailUrl})
    if (url && !url->trimmed().isEmpty()) out << *url;
  return out;
}

BookThumbnail::BookThumbnail(const BookModel& book, double cornerRadius, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BookThumbnail"));
  ResilientNetworkImage::Inputs inputs;
  inputs.urls = coverCandidates(book);
  inputs.fit = ResilientNetworkImage::Fit::Cover;
  inputs.cornerRadius = cornerRadius;
  inputs.errorPlaceholder = [] { return new BuiltInCover; };
  inputs.loadingPlaceholder = [] { return new BuiltInCover; };
  image_ = new ResilientNetworkImage(std::move(inputs), this);
}

void BookThumbnail::resizeEvent(QResizeEvent*) {
  image_->setGeometry(rect());
}

}  // namespace maralen
