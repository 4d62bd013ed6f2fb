#pragma once

#include "controllers/home/home_root_tab.h"
#include "services/navigation_sound_service.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QVariantAnimation;

namespace maralen {

class DiscoveryGlass;
class Haptics;
class SettingsController;

// One item of the root navigation bar: an icon above a one-line label, the
// whole briefly dipping and swelling when it becomes selected. It is a
// checkable button for assistive tools (checked while its tab shows), but
// only the bar decides what is checked.
class HomeRootNavItem final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 64;
  static constexpr int kIconSize = 24;
  static constexpr int kBounceMs = 260;

  HomeRootNavItem(HomeRootTab tab, const QString& label, SettingsController* settings, QWidget* parent = nullptr);

  HomeRootTab tab() const { return tab_; }
  QString label() const { return label_; }
  bool isSelected() const { return selected_; }
  // The bar's rebuild of the item: under reduced motion the bounce stops at
  // rest; otherwise it runs once when the item turns selected.
  void setSelected(bool selected, bool reduceMotion);
  // The drawing scale now, and as a function of the bounce's progress.
  qreal scale() const;
  static qreal scaleAt(qreal progress);
  // Made at the first bounce.
  QVariantAnimation* bounce() const { return bounce_; }
  int bounceStarts() const { return bounceStarts_; }
  // Follows the script and the dark mode.
  void follow();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The label's font, from the item's own: the tote face for a tote label.
  static QFont labelFont(QFont font, bool tote, bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  HomeRootTab tab_;
  QString label_;
  QPointer<SettingsController> settings_;
  bool selected_ = false;
  QVariantAnimation* bounce_ = nullptr;
  int bounceStarts_ = 0;
};

// The floating bottom bar of the root screen: the four root tabs on a
// frosted card, the current one under a sliding pill. A tap on another tab
// plays the navigation sound (when enabled), gives a selection tick and
// reports the tab; the root screen then sets the current tab back here.
class HomeRootNavigationBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 560;
  static constexpr int kSideMargin = 18;
  static constexpr int kBottomMargin = 18;
  static constexpr int kTopMargin = 8;
  static constexpr int kContentHeight = 64;
  static constexpr int kPillHeight = 62;
  static constexpr int kPillRadius = 30;
  static constexpr int kSlideMs = 300;

  // `settings` null: the process's controller. `sound` null: the navigation
  // sound on the platform's player; `haptics` null: the context's.
  explicit HomeRootNavigationBar(SettingsController* settings = nullptr,
                                 std::unique_ptr<NavigationSoundService> sound = nullptr, Haptics* haptics = nullptr,
                                 QWidget* parent = nullptr);
  ~HomeRootNavigationBar() override;

  HomeRootTab currentTab() const { return current_; }
  // The root screen's rebuild with the tab it shows: the pill slides there
  // (or jumps under reduced motion) and the items follow.
  void setCurrentTab(HomeRootTab tab);
  bool soundEnabled() const { return soundEnabled_; }
  void setSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

  // A tap on the item of `tab`.
  void select(HomeRootTab tab);

  HomeRootNavItem* item(HomeRootTab tab) const { return items_[std::size_t(homeRootTabIndex(tab))]; }
  QWidget* selectionPill() const { return pill_; }
  DiscoveryGlass* card() const { return card_; }
  QVariantAnimation* pillSlide() const { return slide_; }
  // The pill's alignment now: −1 at the start edge, 1 at the end edge.
  qreal pillAlignment() const { return pillAlignment_; }
  static qreal alignmentFor(HomeRootTab tab);
  NavigationSoundService& sound() const { return *sound_; }

  // The bar's height for its content, with its margins.
  static int barHeight();
  QSize sizeHint() const override;

 signals:
  void tabSelected(maralen::HomeRootTab tab);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placeContent();
  void placePill();
  void follow();

  QPointer<SettingsController> settings_;
  std::unique_ptr<NavigationSoundService> sound_;
  Haptics* haptics_;
  DiscoveryGlass* card_;
  QWidget* content_;
  QWidget* pill_;
  std::array<HomeRootNavItem*, 4> items_{};
  QVariantAnimation* slide_;
  HomeRootTab current_ = HomeRootTab::home;
  qreal pillAlignment_ = -1;
  bool soundEnabled_ = true;
};

}  // namespace maralen
