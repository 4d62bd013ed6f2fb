// The root tabs' state: names, indices, what each switch sets, and the AI
// hub's key for guests, users and their roles.
#include "controllers/home/home_root_tabs_state.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(HomeRootTabTest, TabsKeepTheirOrderNamesAndIndices) {
  const struct {
    HomeRootTab tab;
    int index;
    const char* name;
  } cases[] = {{HomeRootTab::home, 0, "HomeRootTab.home"},
               {HomeRootTab::media, 1, "HomeRootTab.media"},
               {HomeRootTab::ai, 2, "HomeRootTab.ai"},
               {HomeRootTab::profile, 3, "HomeRootTab.profile"}};
  for (const auto& c : cases) {
    EXPECT_EQ(homeRootTabIndex(c.tab), c.index);
    EXPECT_EQ(homeRootTabAt(c.index), c.tab);
    EXPECT_EQ(homeRootTabName(c.tab), QString::fromLatin1(c.name));
  }
  // Both edges are probed: -1 sits just below home and 4 just past profile. The lookup gives an
  // empty optional there and does not clamp to the nearest tab.
  for (const int outside : {-1, 4, 1000}) EXPECT_FALSE(homeRootTabAt(outside).has_value()) << outside;
}

TEST(HomeRootTabsStateTest, ASwitchSetsDirectionTickAndVisitsAndTheCurrentTabChangesNothing) {
  HomeRootTabsState state;
  EXPECT_EQ(state.current(), HomeRootTab::home);
  EXPECT_EQ(state.visited(), QSet<HomeRootTab>({HomeRootTab::home}));
  EXPECT_EQ(state.viewTick(), 0);
  EXPECT_EQ(state.slideDirection(), 1.0);
  int announced = 0;
  // With no context object the lambda runs directly inside the emit, so the count is up to date as
  // soon as select returns.
  QObject::connect(&state, &HomeRootTabsState::currentTabChanged, [&] { ++announced; });

  // Each step starts from the tab the last one reached, so the order of the rows matters. A higher
  // index gives 1.0 and a lower one -1.0, and tote flips the sign: media (1) to ai (2) would be
  // 1.0 but is -1.0 with tote, and ai (2) to home (0) becomes 1.0.
  const struct {
    HomeRootTab to;
    bool tote;
    double direction;
  } steps[] = {
      {HomeRootTab::profile, false, 1.0}, {HomeRootTab::media, false, -1.0}, {HomeRootTab::ai, true, -1.0},
      {HomeRootTab::home, true, 1.0},     {HomeRootTab::media, true, -1.0},  {HomeRootTab::home, false, -1.0},
  };
  int tick = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(homeRootTabName(step.to).toStdString());
    EXPECT_TRUE(state.select(step.to, step.tote));
    EXPECT_EQ(state.current(), step.to);
    EXPECT_EQ(state.slideDirection(), step.direction);
    EXPECT_EQ(state.viewTick(), ++tick);
    EXPECT_TRUE(state.isVisited(step.to));
    // Again: nothing.
    EXPECT_FALSE(state.select(step.to, !step.tote));
    // The repeat passed the opposite flag, so this also shows that a refused switch does not store
    // a new direction.
    EXPECT_EQ(state.slideDirection(), step.direction);
    EXPECT_EQ(state.viewTick(), tick);
  }
  // Six steps give six signals, so the refused repeats stayed silent. The visited set ends at four
  // because home and media are entered again without being added twice.
  EXPECT_EQ(announced, int(std::size(steps)));
  EXPECT_EQ(state.visited().size(), 4);
  // Indices outside 0 to 3 are refused before any state moves, which the unchanged tick confirms.
  EXPECT_FALSE(state.selectIndex(7, false));
  EXPECT_FALSE(state.selectIndex(-2, false));
  EXPECT_EQ(state.viewTick(), tick);
  // The tick can also rise without a tab change.
  state.raiseViewTick();
  EXPECT_EQ(state.viewTick(), tick + 1);
}

TEST(HomeRootTabsStateTest, TheAiHubKeyNamesTheUserAndTheirRoles) {
  const auto user = [](std::optional<QString> id, QStringList roles) {
    UserModel u;
    u.id = std::move(id);
    u.setRoles(roles);
    return u;
  };
  // Without a usable id the key is plain guest, even for an admin. Otherwise it is the id, a bar,
  // then the admin flag and the editor flag. Role case is ignored, and content-editor sets the
  // second flag just as editor does.
  const struct {
    std::optional<UserModel> user;
    const char* key;
  } cases[] = {
      {std::nullopt, "guest"},
      {user(std::nullopt, {QStringLiteral("admin")}), "guest"},
      {user(QString(), {}), "guest"},
      {user(QStringLiteral("42"), {}), "42|false_false"},
      {user(QStringLiteral("42"), {QStringLiteral("Admin")}), "42|true_false"},
      {user(QStringLiteral("42"), {QStringLiteral("editor")}), "42|false_true"},
      {user(QStringLiteral("42"), {QStringLiteral("admin"), QStringLiteral("content-editor")}), "42|true_true"},
  };
  for (const auto& c : cases) EXPECT_EQ(HomeRootTabsState::aiHubStateKey(c.user), QString::fromLatin1(c.key));
}

}  // namespace
}  // namespace maralen::testing
