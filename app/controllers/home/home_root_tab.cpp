/*
 * Turns a bar position into a root tab, with no tab for an index outside the table, and a tab into
 * its name.
 */
#include "controllers/home/home_root_tab.h"

namespace maralen {

std::optional<HomeRootTab> homeRootTabAt(int index) {
  if (index < 0 || index >= int(kHomeRootTabs.size())) return std::nullopt;
  return kHomeRootTabs[std::size_t(index)];
}

QString homeRootTabName(HomeRootTab tab) {
  switch (tab) {
    case HomeRootTab::home: return QStringLiteral("HomeRootTab.home");
    case HomeRootTab::media: return QStringLiteral("HomeRootTab.media");
    case HomeRootTab::ai: return QStringLiteral("HomeRootTab.ai");
    case HomeRootTab::profile: return QStringLiteral("HomeRootTab.profile");
  }
  // Reached only by a value outside the four enumerators; the result is a null string.
  return {};
}

}  // namespace maralen
