#pragma once

#include "theme/app_colors.h"
#include "widgets/glass_backdrop_source.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace maralen {

class ToteText;
enum class AppIcon;

// --- Rules the views follow, kept apart from drawing ---------------------------

// Glass effects are dropped when the platform asks for high contrast or
// accessible navigation ("high contrast" GTK themes, or the override).
bool glassEffectsReduced();
// Replaces what the platform says; none: the platform decides again.
void setGlassEffectsReducedOverride(std::optional<bool> reduced);

// The text scale of the platform: the application font's size against the
// theme's body size.
qreal platformTextScale();
// A 14-point text drawn larger than 18 points asks for compact layouts.
bool textScaleAsksForCompact(qreal textScale);

// What a glass card looks like.
struct GlassLook {
  QColor fill;
  QColor border;
  QColor shadow;
  bool blurBehind = false;

  bool operator==(const GlassLook&) const = default;
};
GlassLook glassLook(bool dark, bool frosted, bool reducedEffects, std::optional<QColor> tint = std::nullopt);

// --- Backdrop ----------------------------------------------------------------------

// The soft gradient ground of every glass page. Its child fills it.
class DiscoveryBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit DiscoveryBackdrop(QWidget* child = nullptr, QWidget* parent = nullptr);
  ~DiscoveryBackdrop() override;

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  static QColor baseColor(bool dark);
  static QLinearGradient gradient(bool dark, const QRectF& area);
  static void paintBackdrop(QPainter& painter, const QRectF& area, bool dark);

  // Grows whenever what the backdrop paints changes (size, dark mode).
  quint64 generation() const { return generation_; }
  // The picture painted last, for checks.
  QPixmap picture() const { return cache_; }
  // The picture painted last if it shows the backdrop as it is now, at
  // `ratio`, in the mode `dark`; null otherwise.
  const QPixmap* currentPicture(qreal ratio, bool dark) const;
  // Whether the picture of a size and mode has been painted ahead, on a
  // worker, and waits for its first paint.
  static bool pictureMadeAhead(QSize size, qreal ratio, bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void preparePicture();

  QWidget* child_ = nullptr;
  bool dark_ = false;
  quint64 generation_ = 1;
  // Shared with the other backdrops of the same size and mode: the screens
  // stacked in a window each have one.
  QPixmap cache_;
  bool cacheDark_ = false;
};

// The application's page ground: a discovery backdrop.
class AppBackdrop final : public DiscoveryBackdrop {
  Q_OBJECT
 public:
  using DiscoveryBackdrop::DiscoveryBackdrop;
};

// --- Glass card -------------------------------------------------------------------

// A frosted card: what lies behind it, blurred, under a translucent fill,
// with an edge line and a soft shadow; its child sits inside the padding and
// is clipped to the rounded shape.
//
// The blur is made from a grab of what lies behind the card (the backdrop's
// own painting and the views under the part of the card in sight), at a
// quarter of the size, and is kept until the card moves or resizes, the
// backdrop or the theme changes, or a view behind changes its look or place
// (its palette, style, visibility, geometry); a view behind that merely
// paints anew (scrolling text) leaves it as it is. A blur made anew that
// comes out as before (a card scrolling over a plain ground) keeps the
// picture drawn from it.
class DiscoveryGlass : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kBlurSigma = 14;
  // Room kept around the card for its shadow (offset (0, 5), blur 16).
  static QMargins shadowMargins() { return QMargins(6, 2, 6, 10); }

  explicit DiscoveryGlass(QWidget* child = nullptr, QMargins padding = QMargins(), qreal cornerRadius = 24,
                          bool frosted = true, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  void setPadding(QMargins padding);
  void setCornerRadius(qreal radius);
  qreal cornerRadius() const { return radius_; }
  void setFrosted(bool frosted);
  void setTint(std::optional<QColor> tint);
  // Without room for a shadow (bars that run to the edge).
  void setShadowVisible(bool visible);

  GlassLook look() const;
  // The card's rounded shape in the widget's coordinates.
  QRectF cardRect() const;

  // How often the blur behind this card has been made, and how often of
  // those from what the window had painted behind it.
  int blurComputations() const { return blurComputations_; }
  int blursFromPaint() const { return blursFromPaint_; }
  // What lies behind changed in a way the card cannot see (new content of a
  // view behind that matters).
  void invalidateBackdrop();

  // The blurred picture of `source` (any size): downscaled by `scale`,
  // blurred with a Gaussian of `sigma` (full-size pixels), ready to be drawn
  // back at full size.
  static QImage blurred(const QImage& source, qreal sigma, int scale = 4);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct BlurKey {
    QRect rectInBackdrop;
    // The part of the card in sight, inside every view that clips it.
    QRect sightInBackdrop;
    QSize backdropSize;
    quint64 generation = 0;
    quint64 behindGeneration = 0;
    bool dark = false;
    bool operator==(const BlurKey&) const = default;
  };
  // What lies behind is blurred at this fraction of the card's size.
  static constexpr int kGrabScale = 4;
  static QSize grabSize(const QRect& inBackdrop);

  void relayout();
  // What the window's paint in progress holds under `card` (in the card's
  // coordinates), averaged down to the grab's size: every view behind the
  // card is painted into the window's buffer before it. Null where that is
  // not so (a render, a paint of part of the card, glass under the card).
  QImage paintedBehind(QPainter& painter, const QRegion& painting, const QRect& card) const;
  // What lies behind, at a quarter of the size, unblurred: the views under
  // the part in sight; out of sight, the ground alone.
  QImage grabBehind(QWidget* backdrop, const QRect& inBackdrop, const QRect& sight);
  // The views stacked below the card on the way up to the backdrop that
  // lie under `area` (shown ones only, if asked), each with its place in
  // the backdrop, nearest first.
  std::vector<std::pair<QWidget*, QRect>> stackedBelow(QWidget* backdrop, const QRect& area, bool shownOnly) const;
  QRect sightIn(QWidget* backdrop, const QRect& inBackdrop) const;
  void watchWidgetsBehind(QWidget* backdrop);

  QWidget* child_ = nullptr;
  QVBoxLayout* layout_;
  QMargins padding_;
  qreal radius_;
  bool frosted_;
  std::optional<QColor> tint_;
  bool shadow_ = true;

  // The shadow, drawn once per size and look: its many soft rings are many
  // antialiased fills, and a scrolling page repaints its cards every frame.
  struct ShadowKey {
    QSize size;
    qreal ratio = 1;
    QRgb color = 0;
    qreal radius = 0;
    bool operator==(const ShadowKey&) const = default;
  };
  std::optional<ShadowKey> shadowKey_;
  QPixmap shadowPicture_;

  // The card's face (its fill and its border) and the blur cut to its
  // shape, drawn once per size and look: the rounded shape rasterised on
  // every paint hands its rows to the painting threads each time, which
  // costs far more than the copy of a picture.
  struct FaceKey {
    QSize size;
    qreal ratio = 1;
    QRgb fill = 0;
    QRgb border = 0;
    qreal radius = 0;
    bool operator==(const FaceKey&) const = default;
  };
  void drawFace(QPainter& painter, const QRectF& card, const GlassLook& glass);
  std::optional<FaceKey> faceKey_;
  QPixmap facePicture_;

  std::optional<BlurKey> blurKey_;
  QImage blur_;
  // The blur at the card's size, cut to its rounded shape.
  QImage blurScaled_;
  int blurScaledFor_ = -1;
  // Grows when a blur made anew differs from the one before.
  int blurVersion_ = 0;
  // The one opaque colour of a blur over a plain ground.
  std::optional<QRgb> blurPlain_;
  quint64 behindGeneration_ = 0;
  int blurComputations_ = 0;
  int blursFromPaint_ = 0;
  std::vector<QPointer<QWidget>> watched_;
};

// --- Buttons, bars and panels ---------------------------------------------------------

// An icon button in a frosted glass circle.
class GlassIconButton final : public DiscoveryGlass {
  Q_OBJECT
 public:
  GlassIconButton(AppIcon icon, const QString& tooltip, std::optional<QColor> iconColor = std::nullopt,
                  QWidget* parent = nullptr);
  QAbstractButton* button() const { return button_; }
  static QColor defaultIconColor(bool dark);

 signals:
  void pressed();

 private:
  QAbstractButton* button_;
};

// Tabs in a frosted pill: compact tabs (narrow screens, large text) keep
// their own width, scroll sideways and are centred; otherwise the tabs share
// the width equally. The selected tab is covered by a rounded mark.
class GlassTabBar final : public DiscoveryGlass {
  Q_OBJECT
 public:
  static constexpr qreal kCompactBelowWidth = 380;

  static bool isCompact(qreal screenWidth, qreal textScale);
  static QColor selectedLabelColor(bool dark);
  static QColor unselectedLabelColor(bool dark);
  static QColor indicatorColor(bool dark);

  explicit GlassTabBar(const QStringList& tabs, QWidget* parent = nullptr);

  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);
  int count() const { return int(tabs_.size()); }
  // Follows the window's width and the text scale.
  bool compact() const { return compact_; }
  QAbstractButton* tabButton(int index) const;

 signals:
  void currentChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void arrange();

  QStringList labels_;
  std::vector<QAbstractButton*> tabs_;
  QScrollArea* scroll_;
  QWidget* row_;
  QHBoxLayout* rowLayout_;
  int current_ = 0;
  bool compact_ = false;
};

// Pins a tab bar at the top of a scrolling page, with room around it.
class GlassTabHeader final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 64;
  static constexpr int kMaxHeight = 72;

  explicit GlassTabHeader(GlassTabBar* bar, QWidget* parent = nullptr);
  // Rebuilds only for a different bar.
  bool setTabBar(GlassTabBar* bar);
  GlassTabBar* tabBar() const { return bar_; }

 private:
  GlassTabBar* bar_ = nullptr;
};

// A titled row of actions in a frosted card, at most 1100 wide and centred.
class GlassActionBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kMaxWidth = 1100;
  static constexpr qreal kPadding = 16;
  static constexpr qreal kSpacing = 10;
  static constexpr qreal kCompactBelowInnerWidth = 500;

  struct Layout {
    bool compact = false;
    // Every action's width; compact: the whole inner width.
    qreal actionWidth = 0;
    bool operator==(const Layout&) const = default;
  };
  // For the width inside the card and the number of actions.
  static Layout layoutFor(qreal innerWidth, int actions, qreal textScale = 1);

  GlassActionBar(ToteText* title, std::vector<QWidget*> actions, QWidget* parent = nullptr);

  Layout currentLayout() const { return layout_; }
  DiscoveryGlass* card() const { return card_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Places the title and actions for the card width; answers the card's
  // height.
  int arrange(int cardWidth, bool apply) const;

  DiscoveryGlass* card_;
  ToteText* title_;
  std::vector<QWidget*> actions_;
  mutable Layout layout_;
};

// A page over a discovery backdrop with an optional frosted app bar and
// bottom bar.
class GlassScaffold final : public QWidget {
  Q_OBJECT
 public:
  GlassScaffold(QWidget* appBar, QWidget* body, QWidget* bottomBar = nullptr, QWidget* floatingButton = nullptr,
                bool extendBody = false, std::optional<QColor> background = std::nullopt, QWidget* parent = nullptr);
  DiscoveryBackdrop* backdrop() const { return backdrop_; }
  DiscoveryGlass* appBarGlass() const { return appBarGlass_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DiscoveryBackdrop* backdrop_;
  DiscoveryGlass* appBarGlass_ = nullptr;
  QWidget* floating_;
  std::optional<QColor> background_;
};

// A plain panel: translucent white with a light border and a soft shadow
// unless told otherwise.
struct AppPanelStyle {
  QMargins padding = QMargins(16, 16, 16, 16);
  qreal cornerRadius = 24;
  std::optional<QColor> color;
  std::optional<QLinearGradient> gradient;
  std::optional<QColor> border;
  std::optional<std::vector<BoxShadow>> shadows;
};

class AppPanel : public QWidget {
  Q_OBJECT
 public:
  using Style = AppPanelStyle;

  explicit AppPanel(QWidget* child = nullptr, Style style = Style(), QWidget* parent = nullptr);
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  const Style& panelStyle() const { return style_; }
  // Room kept around the box for its shadows.
  QMargins shadowMargins() const;

  // Paints the soft shadows of the rounded `box` from a small kept picture
  // of their corners and edges (see widgets/shadow_slices.h). Given
  // `ground`, the one colour (transparent or opaque) of every pixel under
  // the shadows, as on a picture just cleared or filled, those are the
  // rings' very pixels; without it the picture is laid over what the device
  // holds (a widget's paint), the same up to rounding. Where the picture
  // can't serve the painter, the rings are painted one by one.
  static void paintShadows(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                           std::optional<QColor> ground = std::nullopt);
  // The shadows, then the box filled with `fill` and its 1 px `border`
  // inside its edge, all from one kept picture where it can serve the
  // painter.
  static void paintPanel(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                         const QColor& fill, const QColor& border);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the panel's picture was drawn for.
  struct Look {
    QSize size;
    qreal ratio = 1;
    std::vector<BoxShadow> shadows;
    std::optional<QLinearGradient> gradient;
    QColor fill;
    QColor border;
    bool operator==(const Look&) const = default;
  };

  QWidget* child_ = nullptr;
  Style style_;
  // The shadows, box and border, drawn once per look where the shared kept
  // slices can't serve (a fractional pixel ratio): a view over the panel (a
  // sheet and its scrim) repaints it often.
  QPixmap picture_;
  std::optional<Look> pictureLook_;
};

// The square badge of the sign-in screens: a white icon on a warm gradient.
class AppIconBadge final : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kSize = 72;

  AppIconBadge(AppIcon icon, std::optional<QLinearGradient> gradient = std::nullopt, qreal size = kSize,
               QColor iconColor = Qt::white, QWidget* parent = nullptr);
  static QLinearGradient defaultGradient();
  static QLinearGradient gradientOf(QRgb from, QRgb to);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  QLinearGradient gradient_;
  qreal size_;
  QColor iconColor_;
};

}  // namespace maralen
