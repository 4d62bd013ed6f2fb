#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace maralen {

// The line icons of the reader's top bar.
enum class ReaderIcon {
  BookmarkAdd,
  Bookmarks,
  Search,
  Share,
  WordDocument,
  PdfDocument,
  Contents,
  OpenBook,
  PageStack,
  Settings,
  Play,
  Pause,
};

// Draws `icon` inside `box` (a square is best) in `color`.
void paintReaderIcon(QPainter& painter, ReaderIcon icon, const QRectF& box, const QColor& color);
QIcon readerIcon(ReaderIcon icon, const QColor& color, int size = 24);

}  // namespace maralen
