#pragma once

#include "theme/fixed_colors.h"

#include <QColor>
#include <QString>

namespace maralen {

// The colours of the shared list view: its slim scroll bar and its
// pull-to-refresh indicator.
struct ListTokens {
  static QColor scrollHandle() { return QColor(95, 107, 125, 110); }
  static QColor indicatorDisc() { return Qt::white; }
  // One of the three rings of the indicator's soft shadow.
  static QColor indicatorShadow() { return QColor(0, 0, 0, 16); }
  // The indicator's arc unless the list says otherwise.
  static QColor indicatorArc() { return QColor::fromRgba(fixed_colors::kShelfGreen); }
  // A thin bar that stays out of the rows' way on a glass backdrop.
  static QString slimScrollBarStyle();
  // The same bar in another colour and width, for a view set on paper of its
  // own (the reader's page, a clamped title).
  static QString slimScrollBarStyle(const QColor& handle, int width, int margin, int minimumHandle);
};

}  // namespace maralen
