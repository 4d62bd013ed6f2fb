#include "screens/root/home_tab_factories.h"

#include "screens/profile/profile_screen.h"
#include "screens/root/home_tab_stand_ins.h"

namespace maralen {

HomeTabFactories HomeTabFactories::defaults() {
  HomeTabFactories made;
  made.media = [](const MediaTabArgs& args, QWidget* parent) -> QWidget* {
    // Until the songs screen arrives: its stand-in, whose banner opens the
    // media hub.
    return new MediaTabStandIn(args, parent);
  };
  made.ai = [](const QString& key, bool active, int bottomInset, QWidget* parent) {
    auto* page = new HomeSectionStandIn(QStringLiteral("AI"), HomeSectionStandIn::comingLine(), parent);
    page->setObjectName(QStringLiteral("AiTabStandIn"));
    page->hubKey = key;
    page->bottomInset = bottomInset;
    page->setActive(active);
    // The returned function may outlive the page, so it holds a guarded pointer: once the page is
    // deleted, a call does nothing.
    const QPointer<HomeSectionStandIn> held(page);
    return AiHubTab{page, [held](bool on) {
                      if (held) held->setActive(on);
                    }};
  };
  made.profile = [](QWidget* parent) -> QWidget* { return new ProfileScreen(parent); };
  return made;
}

}  // namespace maralen
