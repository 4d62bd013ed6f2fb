#pragma once

#include "controllers/home/home_root_tab.h"
#include "models/user_model.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace maralen {

// Which root tab shows, which tabs have been built, and what a switch tells
// the views: the slide's direction and the view tick the home's feed rotates
// on. A switch to the tab already shown changes nothing and says nothing.
class HomeRootTabsState final : public QObject {
  Q_OBJECT
 public:
  explicit HomeRootTabsState(QObject* parent = nullptr);

  HomeRootTab current() const { return current_; }
  // Every tab shown at least once; the home from the start.
  const QSet<HomeRootTab>& visited() const { return visited_; }
  bool isVisited(HomeRootTab tab) const { return visited_.contains(tab); }
  // Raised by one at every switch and every return to the foreground.
  int viewTick() const { return viewTick_; }
  // +1: the new tab comes in from the right; −1: from the left.
  double slideDirection() const { return slideDirection_; }

  // Shows `tab`. A tab of higher index slides in from the right, mirrored
  // under the tote script (right to left), so the content comes from the
  // side of the chosen item. Answers false, doing nothing, for the current
  // tab.
  bool select(HomeRootTab tab, bool toteOn);
  // The same by the bar's index; an index outside the four is ignored.
  bool selectIndex(int index, bool toteOn);
  // The application came back to the foreground.
  void raiseViewTick();

  // The AI hub's key: "guest" without a user (or with an empty id), else
  // "<id>|<admin>_<editor>" with the flags written "true" or "false". A new
  // key asks for a fresh hub.
  static QString aiHubStateKey(const std::optional<UserModel>& user);

 signals:
  // After the state changed; `previous` is the tab left.
  void currentTabChanged(maralen::HomeRootTab current, maralen::HomeRootTab previous);
  void viewTickChanged(int tick);

 private:
  HomeRootTab current_ = HomeRootTab::home;
  QSet<HomeRootTab> visited_{HomeRootTab::home};
  int viewTick_ = 0;
  double slideDirection_ = 1.0;
};

}  // namespace maralen
