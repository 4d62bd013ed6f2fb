#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace maralen {

// The line icons of the bookshelf and the download screen.
enum class ShelfIcon {
  Share,
  Storage,
  Refresh,
  Download,
  CloudDownload,
  Delete,
  Sweep,
  Check,
  Warning,
  Upload,
  Book,
  OpenInNew,
  NetworkError,
  Report,
  Speed,
  Document,
  ArrowDown,
  Exclamation,
};

// Draws `icon` inside `box` (a square is best) in `color`.
void paintShelfIcon(QPainter& painter, ShelfIcon icon, const QRectF& box, const QColor& color);
QIcon shelfIcon(ShelfIcon icon, const QColor& color, int size = 24);

}  // namespace maralen
