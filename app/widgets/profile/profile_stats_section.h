#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include "widgets/material_glyph.h"

namespace maralen {

// One number tile: the icon in dark green, the number in large bold type
// (or "--" while it loads, when it takes no tap), and its label small and
// grey under it. The whole tile is the button.
class ProfileStatTile final : public QAbstractButton {
  Q_OBJECT
 public:
  ProfileStatTile(MaterialGlyph icon, const QString& label, QWidget* parent = nullptr);

  void setCount(qint64 count, bool loading);
  // What the number place shows: the count or "--".
  QString shownNumber() const;
  bool isLoading() const { return loading_; }
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph icon_;
  QString label_;
  qint64 count_ = 0;
  bool loading_ = false;
};

// The statistics section: a rounded card of three equal tiles (books being
// read, liked, saved) with thin dividers between them.
class ProfileStatsSection final : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileStatsSection(QWidget* parent = nullptr);

  ProfileStatTile* tile(int index) const { return tiles_.at(index); }
  const QList<ProfileStatTile*>& tiles() const { return tiles_; }

 signals:
  // 0: the reading bookshelf, 1: the liked sheet, 2: the saved sheet.
  void tileTapped(int index);

 private:
  QList<ProfileStatTile*> tiles_;
};

}  // namespace maralen
