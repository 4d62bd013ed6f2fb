/*
 * Builds a row of four tab items on a glass card, with a pill that slides under the current one. A
 * click runs select(), which only gives feedback and emits tabSelected; the mark moves when
 * setCurrentTab() is called. That call sets the current tab, slides the pill and passes the
 * selection to the items, which bounce when newly chosen. The pill's place is kept as an alignment
 * from -1 to 1 rather than in pixels, so the slide and the layout code share one value and a
 * resize during a slide still lands correctly. With reduced motion both animations are skipped.
 */
#include "widgets/home_root_navigation_bar.h"

#include "controllers/settings_controller.h"
#include "platform/haptics.h"
#include "platform/reduced_motion.h"
#include "services/navigation_sound_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/root_navigation_colors.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text_transformer.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace maralen {
namespace {

namespace colors = root_navigation_colors;

QColor inkFor(bool selected, bool dark) {
  if (selected) return QColor::fromRgba(dark ? colors::kSelectedDark : colors::kSelectedLight);
  return QColor::fromRgba(dark ? colors::kIdleDark : colors::kIdleLight);
}

QString labelOf(HomeRootTab tab) {
  switch (tab) {
    case HomeRootTab::home: return QStringLiteral("Білім");
    case HomeRootTab::media: return QStringLiteral("Медия");
    case HomeRootTab::ai: return QStringLiteral("AI");
    case HomeRootTab::profile: return QStringLiteral("Мен");
  }
  // Reached only by a value outside the four cases. A further tab would need more than a label:
  // the divisors 3 in alignmentFor() and 4 in placeContent() and placePill() are fixed for four
  // tabs.
  return {};
}

// The four glyphs, drawn in a 24-unit box: a rounded graduation cap, a play
// mark in an outlined circle, rounded sparkles, an outlined person.
void paintTabIcon(QPainter& p, HomeRootTab tab, const QRectF& box, const QColor& color) {
  // The caller goes on to draw its label with the same painter, so the 24-unit scaling, pen and
  // brush set here must be undone at the end.
  p.save();
  p.translate(box.topLeft());
  p.scale(box.width() / 24.0, box.height() / 24.0);
  // The width is in box units and is scaled with the glyph: 1.8 px in a 24 px box, 1.5 px in a 20
  // px one.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (tab) {
    case HomeRootTab::home: {
      QPainterPath cap;
      cap.moveTo(12, 4.5);
      cap.lineTo(22, 9.5);
      cap.lineTo(12, 14.5);
      cap.lineTo(2, 9.5);
      cap.closeSubpath();
      p.setBrush(color);
      p.drawPath(cap);
      // The brush is cleared again because drawPath() also fills an open path; the part below the
      // cap would otherwise become a solid shape.
      p.setBrush(Qt::NoBrush);
      QPainterPath gown;
      gown.moveTo(6, 12);
      gown.lineTo(6, 16);
      gown.cubicTo(6, 18.5, 18, 18.5, 18, 16);
      gown.lineTo(18, 12);
      p.drawPath(gown);
      p.drawLine(QPointF(21, 10), QPointF(21, 15.5));
      break;
    }
    case HomeRootTab::media: {
      p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
      QPainterPath play;
      play.moveTo(10, 8);
      play.lineTo(16, 12);
      play.lineTo(10, 16);
      play.closeSubpath();
      p.setBrush(color);
      p.drawPath(play);
      break;
    }
    case HomeRootTab::ai: {
      // Four curves join the tips, each with the centre as its control point, which pulls the
      // sides inward. With r = 8 the curve from the top tip to the right one passes 2 units right
      // of and 2 above the centre, where a straight edge would pass at 4 and 4.
      const auto star = [&](QPointF c, qreal r) {
        QPainterPath s;
        s.moveTo(c.x(), c.y() - r);
        s.quadTo(c.x(), c.y(), c.x() + r, c.y());
        s.quadTo(c.x(), c.y(), c.x(), c.y() + r);
        s.quadTo(c.x(), c.y(), c.x() - r, c.y());
        s.quadTo(c.x(), c.y(), c.x(), c.y() - r);
        return s;
      };
      p.setBrush(color);
      p.drawPath(star(QPointF(10, 13), 7.5));
      p.drawPath(star(QPointF(18.5, 5.5), 3.2));
      p.drawPath(star(QPointF(18.5, 18.5), 2.4));
      break;
    }
    case HomeRootTab::profile: {
      p.drawEllipse(QRectF(8, 3.5, 8, 8));
      QPainterPath body;
      body.moveTo(4.5, 20.5);
      body.cubicTo(4.5, 15.5, 8, 13.8, 12, 13.8);
      body.cubicTo(16, 13.8, 19.5, 15.5, 19.5, 20.5);
      body.closeSubpath();
      p.drawPath(body);
      break;
    }
  }
  p.restore();
}

// The sliding mark under the current item.
class SelectionPill final : public QWidget {
 public:
  explicit SelectionPill(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigation-glass-selection"));
    // The pill is a sibling of the items, so it must not take a click meant for one of them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DiscoveryColors palette = DiscoveryColors::of(this);
    // Painting is clipped to the widget, so the inset leaves room for the shadow, with more below
    // because the shadow is shifted 2 px down.
    const QRectF box = QRectF(rect()).adjusted(4, 1, -4, -3);
    const qreal radius = HomeRootNavigationBar::kPillRadius;
    QColor fill = QColor::fromRgba(palette.isDark() ? colors::kPillDark : colors::kPillLight);
    fill.setAlphaF(colors::kPillOpacity);
    AppPanel::paintPanel(p, box, radius, {BoxShadow{QColor::fromRgba(colors::kPillShadow), QPointF(0, 2), 8}}, fill,
                         palette.edge());
  }
};

}  // namespace

// --- The item ------------------------------------------------------------------------

HomeRootNavItem::HomeRootNavItem(HomeRootTab tab, const QString& label, SettingsController* settings, QWidget* parent)
    : QAbstractButton(parent), tab_(tab), label_(label), settings_(settings) {
  // Keeps what follows the first dot of the tab's name, so a name such as "tab.home" would give
  // "NavItem-home".
  setObjectName(QStringLiteral("NavItem-") + homeRootTabName(tab).section(QLatin1Char('.'), 1));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  follow();
}

// Shrinks to 0.94, overshoots to 1.06 and settles at 1. The stages are split on the eased value,
// not on time, so the early ones pass quickly: progress 0.5 eases to 0.75, already in the last
// stage, and gives 1.06 - 0.06 * 0.20 / 0.45, about 1.033. Both ends return exactly 1, so the
// bounce starts and stops without a jump.
qreal HomeRootNavItem::scaleAt(qreal progress) {
  if (progress <= 0 || progress >= 1) return 1.0;
  const qreal t = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(progress);
  const auto lerp = [](qreal a, qreal b, qreal f) { return a + (b - a) * f; };
  if (t < 0.20) return lerp(1.0, 0.94, t / 0.20);
  if (t < 0.55) return lerp(0.94, 1.06, (t - 0.20) / 0.35);
  return lerp(1.06, 1.0, (t - 0.55) / 0.45);
}

// An item that has never bounced has no animation yet, and a stopped one may hold any value, so
// only a running bounce affects the size.
qreal HomeRootNavItem::scale() const {
  if (!bounce_ || bounce_->state() != QAbstractAnimation::Running) return 1.0;
  return scaleAt(bounce_->currentValue().toReal());
}

// Only a change from unselected to selected starts a bounce, so the bar can pass the state to its
// items again without replaying it. An item deselected during its bounce lets it run out, unless
// reduced motion stops it. Painting reads selected_, not the button's checked state.
void HomeRootNavItem::setSelected(bool selected, bool reduceMotion) {
  const bool was = selected_;
  selected_ = selected;
  setChecked(selected);
  if (reduceMotion) {
    if (bounce_) {
      bounce_->stop();
      bounce_->setCurrentTime(0);
    }
  } else if (selected && !was) {
    if (!bounce_) {
      bounce_ = new QVariantAnimation(this);
      bounce_->setDuration(kBounceMs);
      bounce_->setStartValue(0.0);
      bounce_->setEndValue(1.0);
      connect(bounce_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    bounce_->stop();
    bounce_->start();
    ++bounceStarts_;
  }
  update();
}

void HomeRootNavItem::follow() {
  // Starts from label_ each time, not from the text shown, so repeated script changes never
  // convert an already converted text.
  const QString shown = ToteTextTransformer::transform(settings_, label_);
  setToolTip(shown);
  setAccessibleName(shown);
  setText(shown);
  update();
}

QSize HomeRootNavItem::sizeHint() const {
  return QSize(72, kHeight);
}

QSize HomeRootNavItem::minimumSizeHint() const {
  return QSize(40, kHeight);
}

// The weight differs with selection, so metrics must be taken from the font returned here for the
// same state. The family is replaced only for text in the tote script.
QFont HomeRootNavItem::labelFont(QFont font, bool tote, bool selected) {
  if (tote) font.setFamily(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(11);
  font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
  return font;
}

void HomeRootNavItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool dark = DiscoveryColors::isDarkFor(this);
  const QColor ink = inkFor(selected_, dark);
  // Tests the text as shown after conversion, so the font follows the letters really drawn, not
  // the setting.
  const bool tote = ToteTextTransformer::containsToteScript(text());
  const QFont font = labelFont(this->font(), tote, selected_);
  const QFontMetricsF metrics(font);
  const qreal contentHeight = kIconSize + 3 + metrics.height();
  const QPointF centre = QRectF(rect()).center();
  const qreal s = scale();
  // Moving the origin to the centre and back makes the bounce scale icon and label together about
  // the item's middle instead of its top left corner.
  p.translate(centre);
  p.scale(s, s);
  p.translate(-centre);
  const qreal top = centre.y() - contentHeight / 2;
  paintTabIcon(p, tab_, QRectF(centre.x() - kIconSize / 2.0, top, kIconSize, kIconSize), ink);
  p.setFont(font);
  p.setPen(ink);
  const QRectF labelBox(0, top + kIconSize + 3, width(), metrics.height());
  const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - 4);
  p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// --- The bar -------------------------------------------------------------------------

HomeRootNavigationBar::HomeRootNavigationBar(SettingsController* settings,
                                             std::unique_ptr<NavigationSoundService> sound, Haptics* haptics,
                                             QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      sound_(sound ? std::move(sound) : std::make_unique<NavigationSoundService>()),
      haptics_(haptics) {
  setObjectName(QStringLiteral("HomeRootNavigationBar"));
  setAttribute(Qt::WA_TranslucentBackground);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("HomeRootNavigationContent"));
  content_->setFixedHeight(kContentHeight);
  pill_ = new SelectionPill(content_);
  for (const HomeRootTab tab : kHomeRootTabs) {
    auto* navItem = new HomeRootNavItem(tab, labelOf(tab), settings_, content_);
    items_[std::size_t(homeRootTabIndex(tab))] = navItem;
    connect(navItem, &QAbstractButton::clicked, this, [this, tab] { select(tab); });
  }
  card_ = new DiscoveryGlass(content_, QMargins(0, 0, 0, 0), 32, true, std::nullopt, this);
  card_->setObjectName(QStringLiteral("HomeRootNavigationGlass"));

  slide_ = new QVariantAnimation(this);
  slide_->setDuration(kSlideMs);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pillAlignment_ = value.toReal();
    placePill();
  });
  // Passing true for reduced motion keeps the first selected item from bouncing when the bar is
  // created.
  for (HomeRootNavItem* navItem : items_) navItem->setSelected(navItem->tab() == current_, true);
  // Set directly, without a slide; the pill gets its pixels from this value when resizeEvent()
  // lays out the content.
  pillAlignment_ = alignmentFor(current_);
  if (settings_) {
    connect(settings_, &SettingsController::scriptChanged, this, &HomeRootNavigationBar::follow);
    connect(settings_, &SettingsController::themeChanged, this, &HomeRootNavigationBar::follow);
    soundEnabled_ = settings_->navigationSoundEnabled();
  }
}

HomeRootNavigationBar::~HomeRootNavigationBar() {
  // The sound's player ends on its own after the bar has gone.
  spawn(sound_->dispose(), QStringLiteral("navigation sound"));
}

// Spreads the indexes evenly: 0, 1, 2, 3 give -1, -1/3, 1/3, 1. The leading 2.0 keeps the division
// in floating point.
qreal HomeRootNavigationBar::alignmentFor(HomeRootTab tab) {
  return -1.0 + 2.0 * homeRootTabIndex(tab) / 3.0;
}

int HomeRootNavigationBar::barHeight() {
  const QMargins shadow = DiscoveryGlass::shadowMargins();
  return kTopMargin + kContentHeight + shadow.top() + shadow.bottom() + kBottomMargin;
}

QSize HomeRootNavigationBar::sizeHint() const {
  return QSize(kMaxWidth + 2 * kSideMargin, barHeight());
}

void HomeRootNavigationBar::setCurrentTab(HomeRootTab tab) {
  const bool reduce = ReducedMotion::enabled();
  if (tab != current_) {
    current_ = tab;
    const qreal target = alignmentFor(tab);
    // Stopped in both cases: a slide still running would go on overwriting the alignment set for
    // reduced motion.
    slide_->stop();
    if (reduce) {
      pillAlignment_ = target;
      placePill();
    } else {
      // Starts from where the pill is now, so a tab change in the middle of a slide turns it
      // without a jump.
      slide_->setStartValue(pillAlignment_);
      slide_->setEndValue(target);
      slide_->start();
    }
  }
  for (HomeRootNavItem* navItem : items_) navItem->setSelected(navItem->tab() == current_, reduce);
}

// The current tab gives no sound, haptic or signal. The signal comes last, and current_ is left
// alone so that the listener decides whether the tab changes.
void HomeRootNavigationBar::select(HomeRootTab tab) {
  if (tab == current_) return;
  if (soundEnabled_) spawn(sound_->play(), QStringLiteral("navigation sound"));
  (haptics_ ? *haptics_ : Haptics::current()).selectionClick();
  emit tabSelected(tab);
}

void HomeRootNavigationBar::follow() {
  for (HomeRootNavItem* navItem : items_) navItem->follow();
  pill_->update();
  card_->update();
}

void HomeRootNavigationBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

void HomeRootNavigationBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The items' places are mirrored by hand for right-to-left, so a change of direction needs a new
  // layout even though the size is the same.
  if (event->type() == QEvent::LayoutDirectionChange) placeContent();
}

void HomeRootNavigationBar::placeContent() {
  const QMargins shadow = DiscoveryGlass::shadowMargins();
  const int available = width() - 2 * kSideMargin;
  // The shadow margins are added after the width is limited, so the limit applies to the visible
  // card and the shadow may reach into the side margins.
  const int cardWidth = std::max(0, std::min(available, kMaxWidth)) + shadow.left() + shadow.right();
  const int cardHeight = kContentHeight + shadow.top() + shadow.bottom();
  const int x = (width() - cardWidth) / 2;
  const int y = height() - kBottomMargin - cardHeight + shadow.bottom() / 2;
  // In a bar that is too short, the card stops where its visible top edge meets the top margin and
  // runs over at the bottom instead.
  card_->setGeometry(x, std::max(kTopMargin - shadow.top(), y), cardWidth, cardHeight);
  content_->resize(std::max(0, cardWidth - shadow.left() - shadow.right()), kContentHeight);
  const int w = content_->width();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (HomeRootNavItem* navItem : items_) {
    const int index = homeRootTabIndex(navItem->tab());
    // Both edges come from the full width, so rounding leaves no gap or overlap and the last item
    // ends at w. A width of 390 gives edges 0, 97, 195, 292 and 390.
    const int left = w * index / 4;
    const int right = w * (index + 1) / 4;
    const int start = rtl ? w - right : left;
    navItem->setGeometry(start, 0, right - left, kContentHeight);
  }
  placePill();
}

void HomeRootNavigationBar::placePill() {
  const int w = content_->width();
  const int pillWidth = w / 4;
  // Maps -1..1 to the free travel of the pill. With w = 390 the pill is 97 wide and travels 293;
  // alignment -1/3 gives 97.67, rounded to 98, within a pixel of the second item's edge at 97.
  const qreal fromStart = (pillAlignment_ + 1.0) / 2.0 * (w - pillWidth);
  const int x = int(std::lround(layoutDirection() == Qt::RightToLeft ? w - pillWidth - fromStart : fromStart));
  pill_->setGeometry(x, (kContentHeight - kPillHeight) / 2, pillWidth, kPillHeight);
  // Keeps the pill beneath the items in the stacking order, so it never covers their icons and
  // labels.
  pill_->lower();
}

}  // namespace maralen
