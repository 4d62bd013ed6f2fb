#pragma once

#include <QColor>
#include <QIcon>

#include <functional>
#include <map>
#include <tuple>

namespace maralen {

// The icons drawn in code, each kept for the context once drawn in one
// colour and size. A view that sets its icons again at every refresh (the
// reader's bar, after each change of mode or look) gets the same icon back,
// so the toolkit's cache of scaled icon pixmaps, keyed by the icon, is not
// filled with copies of icons already gone. Bounded: above its limit it is
// emptied wholesale. UI thread only.
class DrawnIconMemo {
 public:
  static constexpr int kLimit = 512;

  // Icons of one drawing function share a family.
  enum class Family { App, Reader };

  // The icon made by `draw` for these arguments, drawn on first use.
  static QIcon get(Family family, int icon, const QColor& color, int size, const std::function<QIcon()>& draw);
  static int size();

 private:
  std::map<std::tuple<int, int, QRgb, int>, QIcon> icons_;
};

}  // namespace maralen
