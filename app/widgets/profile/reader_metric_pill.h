#pragma once

#include <QString>
#include <QWidget>

#include "widgets/material_glyph.h"

namespace maralen {

// A rounded pill with an icon and "<label>: <count>", for the profile's
// activity cards.
class ReaderMetricPill final : public QWidget {
  Q_OBJECT
 public:
  ReaderMetricPill(MaterialGlyph icon, const QString& label, qint64 count, QWidget* parent = nullptr);

  void setCount(qint64 count);
  qint64 count() const { return count_; }
  // "Ұнатқандарым: 3", before the script conversion.
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MaterialGlyph icon_;
  QString label_;
  qint64 count_;
};

}  // namespace maralen
