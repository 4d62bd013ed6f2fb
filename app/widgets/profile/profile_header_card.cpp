/*
 * Shows the user's avatar, name, role, e-mail, id and app version in a centred column on a glass
 * panel. setContent() compares the fields the chips depend on, stores the new content, then sets
 * the texts and the avatar; the chips are deleted and built anew only when one of those fields
 * changed. The avatar and the id chip paint themselves, in fixed pixel measures shared between
 * their size hints and their painting. A click on the id chip only emits copyIdRequested with the
 * current id.
 */
#include "widgets/profile/profile_header_card.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/profile/profile_icons.h"
#include "widgets/resilient_network_image.h"
#include "widgets/sign_in/app_info_chip.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace maralen {

// --- Avatar ------------------------------------------------------------------------

ProfileAvatar::ProfileAvatar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileAvatar"));
  setFixedSize(sizeHint());
}

// The circle's diameter plus the ring on both sides; circle() insets by the same kRing, so the two
// must change together.
QSize ProfileAvatar::sizeHint() const {
  const int side = 2 * (kRadius + kRing);
  return QSize(side, side);
}

QRect ProfileAvatar::circle() const {
  return QRect(kRing, kRing, 2 * kRadius, 2 * kRadius);
}

// The picture is remade only for a different url, so a repeated call keeps the one already there
// while the badge can still change. An empty url leaves `picture_` null, and paintEvent() then
// draws a person instead.
void ProfileAvatar::setAvatar(const QString& url, bool badge) {
  badge_ = badge;
  if (url != url_) {
    url_ = url;
    delete picture_;
    picture_ = nullptr;
    if (!url_.isEmpty()) {
      ResilientNetworkImage::Inputs inputs;
      inputs.urls = {url_};
      inputs.fit = ResilientNetworkImage::Fit::Cover;
      picture_ = new ResilientNetworkImage(inputs, this);
      picture_->setObjectName(QStringLiteral("ProfileAvatarPicture"));
      picture_->setGeometry(circle());
      // A mask is given in the picture's own coordinates, so the ellipse starts at 0, 0 and not at
      // circle()'s offset.
      picture_->setMask(QRegion(QRect(QPoint(), circle().size()), QRegion::Ellipse));
      picture_->lower();
      // A child added to a parent already on screen stays hidden until it is shown explicitly.
      picture_->show();
    }
  }
  update();
}

void ProfileAvatar::resizeEvent(QResizeEvent*) {
  if (picture_) picture_->setGeometry(circle());
}

void ProfileAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(profile_colors::kAvatarRing));
  // The ring is a full disc; the smaller ground disc painted over it leaves kRing pixels of it
  // visible all round.
  painter.drawEllipse(rect());
  painter.setBrush(QColor::fromRgb(profile_colors::kAvatarGround));
  painter.drawEllipse(circle());
  if (!picture_) {
    const QRectF person = QRectF(circle()).adjusted(22, 22, -22, -22);
    paintAppIcon(painter, AppIcon::Person, person, QColor::fromRgb(profile_colors::kAvatarPerson));
  }
  if (badge_) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal d = 28;
    // The badge sits at the bottom of the trailing side, 2 pixels in: in a widget 100 wide it
    // spans 70 to 98, or 2 to 30 from right to left.
    const QRectF badge(rtl ? 2 : width() - d - 2, height() - d - 2, d, d);
    painter.setPen(QPen(QColor::fromRgb(profile_colors::kAvatarRing), 2));
    painter.setBrush(QColor::fromRgb(profile_colors::kDarkGreen));
    painter.drawEllipse(badge);
    paintProfileIcon(painter, ProfileIcon::Edit, badge.adjusted(7, 7, -7, -7),
                     QColor::fromRgba(profile_colors::kOnDarkGreen));
  }
}

// --- Id chip -------------------------------------------------------------------------

ProfileIdChip::ProfileIdChip(const QString& id, QWidget* parent) : QAbstractButton(parent), id_(id) {
  setObjectName(QStringLiteral("ProfileIdChip"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &ProfileIdChip::refresh);
  // sizeHint() measures `shown_`, so the label is filled in before a layout can ask for the size.
  refresh();
}

QFont ProfileIdChip::labelFont() const {
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(12);
  font.setWeight(QFont::Bold);
  return font;
}

QFont ProfileIdChip::idFont() const {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  // If the named family is not installed, the hint steers Qt to another monospaced font.
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  return font;
}

void ProfileIdChip::refresh() {
  // The id itself is the server's text and stays as it is.
  shown_ = ToteTextTransformer::transform(QStringLiteral("ID: "));
  setAccessibleName(shown_ + id_);
  // The converted label can differ in width, so the layout has to ask for the size again; the
  // update() after it repaints even when the size stays the same.
  updateGeometry();
  update();
}

// The width adds up what paintEvent() places from left to right: margin 12, icon 16, gap 6, label,
// id, gap 6, icon 16, margin 12. That is 68 plus the texts, so a label of 20 and an id of 60 give
// 148. A change to one of these numbers must be made in both methods.
QSize ProfileIdChip::sizeHint() const {
  const QFontMetrics label(labelFont());
  const QFontMetrics mono(idFont());
  return QSize(12 + 16 + 6 + label.horizontalAdvance(shown_) + mono.horizontalAdvance(id_) + 6 + 16 + 12,
               std::max(30, label.height() + 12));
}

void ProfileIdChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset centres the outline, 1 pixel wide, on the edge pixels, so it stays inside
  // the widget and is not spread over two rows.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
  const AppTheme::Surfaces& surfaces = AppTheme::forMode(false).surfaces;
  painter.fillPath(shape, isDown() ? surfaces.pressedVeil : surfaces.veil);
  painter.setPen(QPen(surfaces.veilEdge, 1));
  painter.drawPath(shape);
  const QColor ink = QColor::fromRgb(profile_colors::kDarkGreen);
  const qreal mid = (height() - 16) / 2.0;
  const QFontMetrics label(labelFont());
  const int labelWidth = label.horizontalAdvance(shown_);
  const int idWidth = QFontMetrics(idFont()).horizontalAdvance(id_);
  // The id reads left to right in both scripts.
  paintProfileIcon(painter, ProfileIcon::Fingerprint, QRectF(12, mid, 16, 16), ink);
  qreal x = 12 + 16 + 6;
  painter.setPen(ink);
  painter.setFont(labelFont());
  painter.drawText(QRectF(x, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, shown_);
  x += labelWidth;
  painter.setFont(idFont());
  // The extra pixel widens only the box drawn into; `x` then moves on by the id's width and the
  // gap, in step with sizeHint().
  painter.drawText(QRectF(x, 0, idWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, id_);
  x += idWidth + 6;
  paintProfileIcon(painter, ProfileIcon::Copy, QRectF(x, mid, 16, 16), ink);
}

// --- Header card ---------------------------------------------------------------------

namespace {

// A `weight` of 0 keeps the weight the style came with.
TextStyle styled(TextStyle style, QRgb color, int weight = 0) {
  style.color = color;
  if (weight) style.fontWeight = weight;
  return style;
}

}  // namespace

ProfileHeaderCard::ProfileHeaderCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileHeaderCard"));
  // Made without a parent; adding it to the layout of `centre` further down gives it one.
  auto* inner = new QWidget;
  inner->setMaximumWidth(kMaxContentWidth);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(8, 8, 8, 8);
  column_->setSpacing(10);
  // Each holder keeps a chip's place in the column while rebuildChips() deletes and replaces the
  // chip inside it. Without it a new chip would be appended below the version line.
  const auto holder = [this, inner](const char* name) {
    auto* line = new QWidget(inner);
    line->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(line, 0, Qt::AlignHCenter);
    return line;
  };
  avatar_ = new ProfileAvatar(inner);
  column_->addWidget(avatar_, 0, Qt::AlignHCenter);
  const AppTheme& theme = AppTheme::forMode(false);
  name_ = new ToteText(QString(), inner);
  name_->setObjectName(QStringLiteral("ProfileName"));
  name_->setTextStyle(styled(theme.textTheme.headlineSmall, theme.inks.ink.rgba(), 700));
  name_->setTextAlignment(Qt::AlignHCenter);
  column_->addWidget(name_);
  roleLine_ = holder("ProfileRoleLine");
  email_ = new ToteText(QString(), inner);
  email_->setObjectName(QStringLiteral("ProfileEmail"));
  email_->setTextStyle(styled(theme.textTheme.bodyMedium, theme.inks.secondary.rgba()));
  email_->setTextAlignment(Qt::AlignHCenter);
  // An address reads left to right whatever the script.
  email_->setTextDirection(Qt::LeftToRight);
  column_->addWidget(email_);
  idLine_ = holder("ProfileIdLine");
  versionLine_ = holder("ProfileVersionLine");

  AppPanel::Style style;
  style.gradient = AppColors::glassGradient();
  style.shadows = AppColors::softShadow();
  style.cornerRadius = 24;
  style.padding = QMargins(20, 24, 20, 20);
  // `centre` can take the panel's whole width while `inner` stops at kMaxContentWidth.
  auto* centre = new QWidget;
  auto* centred = new QHBoxLayout(centre);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(inner, 1);
  panel_ = new AppPanel(centre, style, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel_);
  // Forces the first chip pass while the content still has its defaults. A first setContent() with
  // equal chip fields would not ask for one, and the empty holders would stay visible.
  applyContent(true);
}

void ProfileHeaderCard::setContent(const Content& content) {
  // Has to be worked out before `content_` is overwritten. Name, e-mail and avatar are left out
  // because applyContent() sets them on each call.
  const bool chipsChange = content.signedIn != content_.signedIn || content.userId != content_.userId ||
                           content.versionLabel != content_.versionLabel ||
                           content.updateAvailable != content_.updateAvailable;
  content_ = content;
  applyContent(chipsChange);
}

void ProfileHeaderCard::applyContent(bool chips) {
  name_->setText(content_.name);
  email_->setText(content_.email.value_or(QString()));
  // A missing e-mail and an empty one are treated alike: the line is hidden and takes no room.
  email_->setHidden(!content_.email || content_.email->isEmpty());
  avatar_->setAvatar(content_.avatarUrl, content_.signedIn);
  if (chips) rebuildChips();
}

void ProfileHeaderCard::rebuildChips() {
  // The casts give the list one element type. Deleting null does nothing, so the first pass needs
  // no check, and a deleted chip leaves its holder's layout by itself.
  for (QWidget* chip :
       {static_cast<QWidget*>(roleChip_), static_cast<QWidget*>(idChip_), static_cast<QWidget*>(versionChip_)})
    delete chip;
  roleChip_ = nullptr;
  idChip_ = nullptr;
  versionChip_ = nullptr;
  const QColor green = QColor::fromRgb(profile_colors::kDarkGreen);
  if (content_.signedIn) {
    roleChip_ = new AppInfoChip(AppIcon::Person, QStringLiteral("Оқырман"), green, roleLine_);
    roleChip_->setObjectName(QStringLiteral("ProfileRoleChip"));
    roleLine_->layout()->addWidget(roleChip_);
    idChip_ = new ProfileIdChip(content_.userId, idLine_);
    // The id is read from `content_` at the click, not captured when the chip is made; the
    // connection ends when the chip is deleted.
    connect(idChip_, &QAbstractButton::clicked, this, [this] { emit copyIdRequested(content_.userId); });
    idLine_->layout()->addWidget(idChip_);
  }
  // The version chip depends on its label alone, so it also shows when nobody is signed in.
  if (!content_.versionLabel.isEmpty()) {
    versionChip_ = new AppInfoChip(content_.updateAvailable ? AppIcon::InfoOutline : AppIcon::VerifiedUser,
                                   QStringLiteral("Нұсқа: ") + content_.versionLabel,
                                   content_.updateAvailable ? green : QColor::fromRgb(profile_colors::kVerifiedGreen),
                                   versionLine_);
    versionChip_->setObjectName(QStringLiteral("ProfileVersionChip"));
    versionLine_->layout()->addWidget(versionChip_);
  }
  // A visible but empty holder would still add the column's spacing of 10, so each is hidden when
  // its chip was not made.
  roleLine_->setHidden(!roleChip_);
  idLine_->setHidden(!idChip_);
  versionLine_->setHidden(!versionChip_);
}

}  // namespace maralen
