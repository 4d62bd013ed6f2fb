#pragma once

#include "documents/text_style.h"
#include "documents/text_table_parser.h"

#include <QPointer>
#include <QRgb>
#include <QScrollArea>
#include <QWidget>

#include <optional>
#include <vector>

namespace maralen {

class SettingsController;

// A grid of text cells with one-pixel lines around and between them, the
// first row the header: the tables of table segments and table cards.
// Columns are as wide as their widest cell, up to kMaxColumnWidth, past
// which cells wrap; a grid narrower than the space it is given widens its
// columns evenly to fill it. Cells show their text as the script-aware text view
// does (tote script right to left in the Kazakh face).
class TableGrid : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    TableRows rows;
    TextStyle headerStyle;
    TextStyle bodyStyle;
    QRgb lineColor = 0;
    bool outerLines = true;  // lines around the grid too
    std::optional<QRgb> headerFill;
    std::optional<QRgb> stripeFill;  // the first, third, ... body rows
    double cellPadding = 8;
    Qt::LayoutDirection direction = Qt::LeftToRight;
  };

  static constexpr double kMaxColumnWidth = 420;

  // Follows `settings`' script; null follows the process's.
  explicit TableGrid(Look look, SettingsController* settings = nullptr, QWidget* parent = nullptr);
  ~TableGrid() override;

  const Look& look() const { return look_; }
  void setSettings(SettingsController* settings);

  // Widens the columns to fill `width` when they are narrower together.
  void setAvailableWidth(double width);
  // The grid's size when given `width`.
  QSize sizeFor(double width) const;

  // The laid out columns and rows.
  const std::vector<double>& columnWidths() const { return columnWidths_; }
  const std::vector<double>& rowHeights() const { return rowHeights_; }
  // The text a cell shows, after the script conversion.
  QString shownText(int row, int column) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Cell;
  void attachSettings();
  void layOut();

  Look look_;
  QPointer<SettingsController> settings_;
  QMetaObject::Connection settingsConnection_;
  QMetaObject::Connection lookConnection_;
  mutable std::vector<std::vector<Cell>> cells_;  // layouts are made when needed
  std::vector<double> columnWidths(double available) const;
  std::vector<double> rowHeights(const std::vector<double>& columns) const;
  QSize sizeOf(const std::vector<double>& columns, const std::vector<double>& rows) const;

  std::vector<double> naturalWidths_;
  double available_ = 0;
  std::vector<double> columnWidths_;
  std::vector<double> rowHeights_;
  QSize size_;
};

// A grid that scrolls sideways when it is wider than the space it is given.
class TableGridScroller : public QScrollArea {
  Q_OBJECT

 public:
  // Takes `grid` as its child.
  explicit TableGridScroller(TableGrid* grid, QWidget* parent = nullptr);

  TableGrid* grid() const { return grid_; }
  // The grid's height, and the scroll bar's when the grid is wider.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TableGrid* grid_;
};

}  // namespace maralen
