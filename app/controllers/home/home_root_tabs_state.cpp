/*
 * Keeps the current root tab and announces switches: a selection updates every field before the
 * first signal, so directly connected slots already read the new state.
 */
#include "controllers/home/home_root_tabs_state.h"

namespace maralen {

HomeRootTabsState::HomeRootTabsState(QObject* parent) : QObject(parent) {}

bool HomeRootTabsState::select(HomeRootTab tab, bool toteOn) {
  if (tab == current_) return false;
  const HomeRootTab previous = current_;
  const double forward = homeRootTabIndex(tab) > homeRootTabIndex(previous) ? 1.0 : -1.0;
  // From home (0) to ai (2) the direction is 1.0, or -1.0 with toteOn, which mirrors it.
  slideDirection_ = toteOn ? -forward : forward;
  current_ = tab;
  visited_.insert(tab);
  ++viewTick_;
  emit currentTabChanged(current_, previous);
  emit viewTickChanged(viewTick_);
  return true;
}

bool HomeRootTabsState::selectIndex(int index, bool toteOn) {
  const std::optional<HomeRootTab> tab = homeRootTabAt(index);
  return tab && select(*tab, toteOn);
}

void HomeRootTabsState::raiseViewTick() {
  ++viewTick_;
  emit viewTickChanged(viewTick_);
}

QString HomeRootTabsState::aiHubStateKey(const std::optional<UserModel>& user) {
  // A missing user, missing id or empty id shares one key; id "7" with only the admin flag set
  // gives "7|true_false".
  if (!user || !user->id || user->id->isEmpty()) return QStringLiteral("guest");
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  return *user->id + QLatin1Char('|') + flag(user->isAdmin()) + QLatin1Char('_') + flag(user->isEditor());
}

}  // namespace maralen
