#pragma once

#include "controllers/home/home_discovery_inputs.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home/discovery_sections.h"
#include "widgets/material_glyph.h"

#include <QAbstractButton>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace maralen {

class DailyDiscoveryService;
class DiscoveryBackdrop;
class HomeDiscoveryViewState;
class PullToRefreshGesture;
class SettingsController;
class ToteText;

// The wordmark: the name as it is, never converted, one line that ends
// with an ellipsis when it does not fit.
class DiscoveryWordmark final : public QWidget {
  Q_OBJECT
 public:
  static const QString kText;        // "maralen"
  static const QString kFontFamily;  // "NotoSerif"

  explicit DiscoveryWordmark(QWidget* parent = nullptr);
  static QFont wordmarkFont();
  QString text() const { return kText; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// One segment of the feed's tab strip: its label in the script shown, and a
// fill that eases in over 200 ms when it becomes the selected one.
class DiscoveryTabSegment final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kFillMs = 200;

  DiscoveryTabSegment(const QString& label, bool selected, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  void setShownText(const QString& text);
  QString shownText() const { return text(); }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  void setColors(const QColor& fill, const QColor& selectedInk, const QColor& ink);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool selected_;
  double fill_;
  QVariantAnimation* fade_;
  QColor fillColor_, selectedInk_, ink_;
};

// The home tab's discovery feed: one vertical list of sections ("header",
// "media", "continue" for a signed-in reader with entries, the three
// shelves, "articles", "stories" and a 140 px "footer"), each at most 1280
// wide and centred. A section is built when it scrolls into sight and kept
// by its key, so adding or removing "continue" leaves the others as they
// are. A pull at the top (drag or wheel) or F5 rotates the shelves and runs
// the home's refresh; the indicator stays until that ends.
//
// Every text goes through the script setting, but for the wordmark; the
// titles and authors of books and articles are plain text.
class HomeDiscoveryView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxSectionWidth = 1280;
  static constexpr int kSideMargin = 18;
  static constexpr int kFirstTopMargin = 18;
  static constexpr int kTopMargin = 22;
  // A turn makes more than one section in sight only within this time.
  static constexpr int kBuildBudgetMs = 8;

  static const QString kSearchText;       // "Кітап, автор, мақала іздеу"
  static const QString kSoundOffTip;      // "Ауысу дыбысын өшіру"
  static const QString kSoundOnTip;       // "Ауысу дыбысын қосу"
  static const QString kMenuTip;          // "Қосымша"
  static const QString kSaveItem;         // "Бетті сақтау"
  static const QStringList& tabLabels();  // "Басты", "Каталог", "Менің кітаптарым"

  // `settings` null: the process's controller. `daily` null: a service of
  // the state's own.
  HomeDiscoveryView(HomeDiscoveryInputs inputs, SettingsController* settings = nullptr,
                    std::unique_ptr<DailyDiscoveryService> daily = nullptr, QWidget* parent = nullptr);
  ~HomeDiscoveryView() override;

  // The root screen built the feed again.
  void setInputs(HomeDiscoveryInputs inputs);
  HomeDiscoveryViewState* state() const { return state_; }

  // The feed's vertical list: the home's scroll controller.
  QScrollArea* scrollArea() const { return scroll_; }
  PullToRefreshGesture* pullGesture() const { return pull_; }
  // Pull-to-refresh's action.
  void refresh();

  // The sections in order, and the view of one once it has been built.
  QStringList sectionKeys() const { return keys_; }
  QWidget* section(const QString& key) const;
  bool isSectionBuilt(const QString& key) const;
  // How often sections were made (tests, benchmarks).
  int sectionBuilds() const { return sectionBuilds_; }
  // Whether a section is still waiting for its turn to be made.
  bool isBuilding() const { return buildQueued_; }

  // The text scale the grids follow: the platform's unless set (tests).
  void setTextScale(std::optional<double> scale);
  double textScale() const;
  // Grid columns for `width` at the view's text scale.
  int columnsFor(int maximum, double width, double narrow, double wide) const;

  // The header's controls (null before the header has been built).
  DiscoveryWordmark* wordmark() const { return wordmark_; }
  MaterialGlyphButton* soundButton() const { return soundButton_; }
  DiscoveryScriptToggle* scriptToggle() const { return scriptToggle_; }
  MaterialGlyphButton* menuButton() const { return menuButton_; }
  QMenu* menu() const { return menu_; }
  QWidget* searchPill() const { return searchPill_; }
  DiscoveryTabSegment* tabSegment(int index) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Slot;
  void scheduleSync();
  void sync();
  // Makes the sections due: those in sight within the turn's budget, else
  // one; the others follow in turns of their own.
  void buildVisible();
  // The section to make (or make again) next: those in sight first, top to
  // bottom, then those near it, then any other stale one.
  Slot* nextToBuild(bool* inSight);
  void scheduleBuild();
  void postBuild(Qt::EventPriority priority);
  static QEvent::Type buildEventType();
  void fillSlot(Slot& slot);
  QWidget* buildSection(const QString& key, QWidget* parent);
  QWidget* buildHeader(QWidget* parent);
  QWidget* buildHeaderRow(QWidget* parent);
  QWidget* buildTabs(QWidget* parent);
  // The sections and the day's pick.
  QWidget* sectionHeader(const QString& title, MaterialGlyph icon, const QColor& accent, std::function<void()> action,
                         QWidget* parent);
  QWidget* textSection(const QString& title, const QList<ArticleModel>& articles, MaterialGlyph icon,
                       const QColor& accent, std::function<void()> action, QWidget* parent);
  QWidget* bookSection(const QString& title, MaterialGlyph icon, QWidget* parent);
  QWidget* continueReadingSection(QWidget* parent);
  QWidget* mediaSection(QWidget* parent);
  QWidget* mediaPlaceholder(const MediaBookSummary& summary, QWidget* parent);
  QWidget* dailyCard(const BookModel& book, QWidget* parent);
  // A section: its header over its body.
  QWidget* sectionColumn(const QString& key, QWidget* header, QList<QWidget*> body, int bodyGap, QWidget* parent);
  void openAuthor(const QString& name);
  DiscoveryLook look() const;
  QString signatureOf(const QString& key) const;
  void followSettings();
  void remakeStale();
  void catchUpSlice();
  void placeSlots();
  bool dark() const;
  bool tote() const;

  QPointer<SettingsController> settings_;
  HomeDiscoveryViewState* state_;
  DiscoveryBackdrop* backdrop_;
  PullToRefreshGesture* pull_;
  QScrollArea* scroll_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  QStringList keys_;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool syncPending_ = false;
  bool buildQueued_ = false;
  // While sections are made: a build asked for then waits for a turn of
  // its own.
  bool building_ = false;
  // A change of the settings heard out of sight, being followed.
  bool followPending_ = false;
  bool catchUpQueued_ = false;
  int sectionBuilds_ = 0;
  std::optional<double> textScale_;

  QPointer<DiscoveryWordmark> wordmark_;
  QPointer<MaterialGlyphButton> soundButton_;
  QPointer<DiscoveryScriptToggle> scriptToggle_;
  QPointer<MaterialGlyphButton> menuButton_;
  QPointer<QMenu> menu_;
  QPointer<QWidget> searchPill_;
  QList<QPointer<DiscoveryTabSegment>> tabs_;
};

}  // namespace maralen
