#pragma once

#include <QString>

#include <array>
#include <optional>

namespace maralen {

// The root tabs, in the order of the navigation bar and of the tab stack.
enum class HomeRootTab { home, media, ai, profile };

inline constexpr std::array<HomeRootTab, 4> kHomeRootTabs = {HomeRootTab::home, HomeRootTab::media, HomeRootTab::ai,
                                                             HomeRootTab::profile};

// The tab's place in the bar and the stack.
constexpr int homeRootTabIndex(HomeRootTab tab) {
  return static_cast<int>(tab);
}
// The tab at `index`; none outside the four.
std::optional<HomeRootTab> homeRootTabAt(int index);
// "HomeRootTab.home", …
QString homeRootTabName(HomeRootTab tab);

}  // namespace maralen
