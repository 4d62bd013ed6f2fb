#pragma once

#include <QColor>
#include <QString>

namespace maralen {

// Style sheets that several views share. Each takes its colours from the
// caller (a theme token or a named constant) and writes them as #AARRGGBB,
// so a translucent token keeps its alpha; views say what they are, not how
// a sheet is spelt.
namespace style_sheets {

// A scroll area that lets what is under it show through; the second also
// clears the page the area holds.
QString clearScrollArea();
QString clearScrollAreaAndPage();
// A list or text view of any kind with no ground of its own; the second has
// no frame either.
QString clearItemView();
QString clearFramelessItemView();
// A label or line coloured `ink` and nothing else.
QString inkOnly(const QColor& ink);
// A box named by `selector` ("#Name", "QWidget[prop=\"true\"]"): a rounded
// fill, and a rounded fill with a one-pixel edge.
QString roundedFill(const QString& selector, const QColor& fill, int radius);
QString roundedBox(const QString& selector, const QColor& fill, const QColor& edge, int radius);
// The small solid button of the course and upload screens: `fill` behind a
// white, semi-bold label, corners of 10; `disabledFill` when it is off
// (none given: the look stays).
QString compactButton(const QColor& fill, const QColor& disabledFill = QColor());
// A thin progress bar: a rounded `track` with a rounded `chunk` in it.
QString progressBar(const QColor& track, const QColor& chunk, int radius);

}  // namespace style_sheets

}  // namespace maralen
