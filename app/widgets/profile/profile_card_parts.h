#pragma once

#include "widgets/material_glyph.h"

#include <QColor>
#include <QList>
#include <QString>

#include <initializer_list>

class QWidget;

namespace maralen {

class ReaderMetricPill;
class ToteText;
class WrapRow;

// Pieces the profile's stacked cards are built of.
namespace profile_parts {

// Soft-wrapped text in the body face at `pixels` and `weight`.
ToteText* text(const QString& value, int pixels, int weight, QColor color, QWidget* parent);

// `self` laid out as the rounded card every profile block stands on,
// holding `content`.
void wrapInCard(QWidget* self, QWidget* content);

struct PillSpec {
  MaterialGlyph icon;
  const char* label;  // UTF-8
};
// A wrapping row of count pills (each starting at 0), appended to `pills`.
// The row follows the script's reading order, and each pill is sized anew
// when the script changes, for as long as `owner` lives.
WrapRow* metricPillRow(std::initializer_list<PillSpec> specs, QWidget* owner, QWidget* parent,
                       QList<ReaderMetricPill*>& pills);

}  // namespace profile_parts
}  // namespace maralen
