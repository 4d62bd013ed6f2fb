/*
 * Builds two placeholder pages for root tabs: a centred title and line, and a media page that adds
 * a tappable banner. The banner's card and its button both run one function, which spawns a
 * coroutine that opens the media hub through the current routes. The media page creates its
 * widgets first and gives them colours and text styles in a separate pass, run once at the end of
 * construction and again whenever the script or theme changes.
 */
#include "screens/root/home_tab_stand_ins.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/fixed_colors.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/routes.h"
#include "widgets/shadow_slices.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace maralen {
namespace {

// Room at the bottom for the floating navigation bar.
constexpr int kBarRoom = 110;

TextStyle titleStyle(const AppTheme& theme) {
  TextStyle style = theme.textTheme.headlineMedium;
  style.fontWeight = 700;
  style.color = theme.accents.accent.rgba();
  return style;
}

// The banner's round avatar: a dark disc with a person in it.
class NarratorDisc final : public QWidget {
 public:
  // The fixed square keeps the ellipse drawn in rect() a circle; the 30 pixel figure sits inside
  // the 56 pixel disc.
  NarratorDisc() { setFixedSize(56, 56); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(fixed_colors::kNarratorDisc));
    painter.drawEllipse(rect());
    material_glyphs::paint(painter, MaterialGlyph::Person, QRectF(rect()), 30,
                           QColor::fromRgba(fixed_colors::kNarratorFigure));
  }
};

// The banner's widest line; on a wide window it stays this wide.
constexpr int kBannerMaxWidth = 720;

// The banner's card: a rounded panel, light or dark with the theme, that a
// tap anywhere on runs `onTap`.
class BannerCard final : public QWidget {
 public:
  // Takes the content widget into its own layout, which becomes its parent. The margins add the
  // padding to the room kept for the shadow: left 12 + 16 = 28, top 6 + 14 = 20, right 28, bottom
  // 14 + 14 = 28. As the panel is painted inside that room, the content ends up 16 from its sides
  // and 14 from its top and bottom.
  BannerCard(QWidget* child, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* box = new QVBoxLayout(this);
    const QMargins room = shadowRoom();
    box->setContentsMargins(room.left() + 16, room.top() + 14, room.right() + 16, room.bottom() + 14);
    box->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).marginsRemoved(shadowRoom());
    const bool dark = DiscoveryColors::isDarkFor(this);
    const AppTheme::Surfaces& surfaces = AppTheme::forMode(dark).surfaces;
    // Only the light theme draws a shadow. The dark face uses the same box, so a theme change
    // moves neither the panel nor its content.
    if (!dark) {
      AppPanel::paintPanel(painter, box, kRadius, AppColors::softShadow(), surfaces.plate, surfaces.plateEdge);
      return;
    }
    shadow_slices::paintFace(painter, box, kRadius, shadow_slices::Face{surfaces.plate, surfaces.plateEdge, 1});
  }
  // Accepting the left press makes the card receive the matching release, which is where the tap
  // is decided. Other buttons go to the base class, which ignores them and so lets them travel on
  // to the parent.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton)
      event->accept();
    else
      QWidget::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A press dragged off the card before release does not count as a tap. The test covers the
    // whole widget, shadow room included, and an empty function is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    QWidget::mouseReleaseEvent(event);
  }

 private:
  static constexpr qreal kRadius = 22;
  // Both the layout margins and the painted box are derived from these four values, so changing
  // them here keeps the two in step.
  static QMargins shadowRoom() { return QMargins(12, 6, 12, 14); }
  std::function<void()> onTap_;
};

}  // namespace

// --- A section to come -------------------------------------------------------------

QString HomeSectionStandIn::comingLine() {
  return QStringLiteral("Бұл бөлім жақында ашылады.");
}

HomeSectionStandIn::HomeSectionStandIn(const QString& title, const QString& line, QWidget* parent) : QWidget(parent) {
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  // The bottom margin keeps the navigation bar's room free, so the two equal stretches centre the
  // texts in the space above the bar, not in the full height.
  column->setContentsMargins(32, 32, 32, kBarRoom);
  column->setSpacing(10);
  column->addStretch(1);
  title_ = new ToteText(title, this);
  title_->setObjectName(QStringLiteral("HomeSectionTitle"));
  title_->setTextStyle(titleStyle(theme));
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  line_ = new ToteText(line, this);
  line_->setObjectName(QStringLiteral("HomeSectionLine"));
  TextStyle lineStyle = theme.textTheme.bodyLarge;
  lineStyle.color = theme.inks.secondary.rgba();
  line_->setTextStyle(lineStyle);
  line_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(line_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

// --- The media section's stand-in -----------------------------------------------

MediaTabStandIn::MediaTabStandIn(MediaTabArgs args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
  setObjectName(QStringLiteral("MediaTabStandIn"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 40, 24, kBarRoom);
  column->setSpacing(10);
  title_ = new ToteText(QStringLiteral("Медия"), this);
  title_->setObjectName(QStringLiteral("HomeSectionTitle"));
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  line_ = new ToteText(HomeSectionStandIn::comingLine(), this);
  line_->setObjectName(QStringLiteral("HomeSectionLine"));
  line_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(line_, 0, Qt::AlignHCenter);
  column->addSpacing(14);

  // Made without a parent: the card adopts it below when it adds it to its layout.
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new NarratorDisc, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  bannerTitle_ = new ToteText(QStringLiteral("Кітапбаяндар"));
  bannerTitle_->setObjectName(QStringLiteral("MediaTabBannerTitle"));
  bannerTitle_->setMaxLines(1);
  bannerTitle_->setOverflow(TextOverflow::Ellipsis);
  texts->addWidget(bannerTitle_);
  bannerLine_ = new ToteText(QStringLiteral("Кітапбаяндар бетіне өтіп, аудио және бейне талдауларды тыңдаңыз"));
  bannerLine_->setObjectName(QStringLiteral("MediaTabBannerLine"));
  bannerLine_->setMaxLines(2);
  bannerLine_->setOverflow(TextOverflow::Ellipsis);
  texts->addWidget(bannerLine_);
  // The two texts were added to a layout that had no widget yet; attaching it to the row gives
  // them `inner` as parent. The stretch of 1 hands them the width left over by the disc and the
  // button.
  row->addLayout(texts, 1);
  open_ = new QPushButton;
  open_->setObjectName(QStringLiteral("MediaTabOpenBookSummaries"));
  open_->setCursor(Qt::PointingHandCursor);
  row->addWidget(open_, 0, Qt::AlignVCenter);
  // Shared by the card's tap and the button's click. The button consumes its own mouse presses, so
  // a click on it does not also reach the card and open the hub twice.
  const auto open = [this] { spawn(openBookSummaries(), QStringLiteral("media tab: book summaries")); };
  auto* banner = new BannerCard(inner, open);
  banner->setObjectName(QStringLiteral("MediaTabBookSummariesBanner"));
  banner->setMaximumWidth(kBannerMaxWidth);
  banner_ = banner;
  // As wide as the page allows, up to its widest, in the middle.
  auto* middle = new QHBoxLayout;
  // The side stretches take only what the banner cannot use. With 1000 pixels between the page
  // margins, the banner stops at 720 and each side gets 140; on a narrow page it fills nearly the
  // whole width.
  middle->addStretch(1);
  middle->addWidget(banner, 1000);
  middle->addStretch(1);
  column->addLayout(middle);
  column->addStretch(1);

  connect(open_, &QPushButton::clicked, this, open);
  // Without an existing controller the page still works, but keeps the look it gets from the one
  // call below.
  if (SettingsController* settings = SettingsController::existing()) {
    connect(settings, &SettingsController::scriptChanged, this, &MediaTabStandIn::restyle);
    connect(settings, &SettingsController::themeChanged, this, &MediaTabStandIn::restyle);
  }
  // Must come last: it dereferences the texts, the button and the banner, and it gives the button
  // its label and icon for the first time.
  restyle();
}

// Copies the user and callback rather than moving them out, because the banner can be used again
// and each opening needs them. Nothing after the await touches the page, which may be gone by the
// time the hub closes; code added there must check for that first.
QCoro::Task<void> MediaTabStandIn::openBookSummaries() {
  MediaHubRoute hub;
  hub.user = args_.user;
  // The callback as it stands at this opening.
  hub.onBookSummaries = args_.onBookSummaries;
  QCoro::Task<void> opening = Routes::current().openMediaHub(this, std::move(hub));
  co_await opening;
}

// Sets every style from the current theme without relying on earlier values, so it can run any
// number of times.
void MediaTabStandIn::restyle() {
  const AppTheme& theme = AppTheme::current();
  title_->setTextStyle(titleStyle(theme));
  TextStyle lineStyle = theme.textTheme.bodyLarge;
  lineStyle.color = theme.inks.secondary.rgba();
  line_->setTextStyle(lineStyle);
  TextStyle heading = theme.textTheme.titleMedium;
  heading.fontWeight = 800;
  heading.color = theme.inks.ink.rgba();
  bannerTitle_->setTextStyle(heading);
  TextStyle body = theme.textTheme.bodyMedium;
  body.color = theme.inks.secondary.rgba();
  bannerLine_->setTextStyle(body);
  const QColor fill = theme.accents.accent;
  const QColor ink = theme.inks.onAccent;
  // Starts from the literal each time, not from the button's present text, so a change of script
  // never transforms text that was already transformed.
  open_->setText(ToteTextTransformer::transform(QStringLiteral("Өту")));
  open_->setIcon(material_glyphs::icon(MaterialGlyph::Headphones, ink, 18));
  open_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                      " padding: 8px 16px; font-weight: 700; }"
                                      " QPushButton:focus { border: 2px solid %3; }")
                           .arg(fill.name(), ink.name(), theme.inks.ink.name()));
  // The card picks its colours while painting, so a repaint is all it needs to follow the theme.
  banner_->update();
}

}  // namespace maralen
