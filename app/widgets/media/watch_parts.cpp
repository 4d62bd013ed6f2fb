/*
 * Supplies the small self-painted pieces of the watch screens: an icon button, a title bar, text
 * boxes, a badge and a cover picture. The pieces hold no screen logic. The bar forwards its clicks
 * as signals and waits for its owner to report that a delete is running, while the cover picks its
 * own picture source and falls back when loading fails. Text goes through ToteText children laid
 * out over backgrounds that each widget paints itself. Most colours come from the current theme,
 * the rest from the fixed set.
 */
#include "widgets/media/watch_parts.h"

#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "widgets/resilient_network_image.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace maralen {

// --- GlyphButton --------------------------------------------------------------------------

GlyphButton::GlyphButton(MediaGlyph glyph, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setCursor(Qt::PointingHandCursor);
  // Converted once, here; a later change of script does not reach this text by itself.
  setToolTip(ToteTextTransformer::transform(toolTip));
  setFocusPolicy(Qt::StrongFocus);
}

void GlyphButton::setGlyph(MediaGlyph glyph) {
  glyph_ = glyph;
  update();
}

void GlyphButton::setColor(QColor color) {
  // Replaces the theme's ink from now on; until it is called, paintEvent uses the theme's colour
  // of the moment.
  color_ = color;
  update();
}

void GlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  if (underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surfaces.iconHalo);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  // The pictogram takes 60% of the shorter side: in a 40x40 button that is a 24 px square starting
  // at (8, 8).
  const qreal side = qMin(width(), height()) * 0.6;
  const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
  QColor color = color_.value_or(theme.inks.ink);
  // Comes after the custom colour on purpose: a disabled button looks disabled whatever setColor
  // was given.
  if (!isEnabled()) color = theme.inks.disabled;
  paintMediaGlyph(painter, glyph_, box, color);
}

// --- WatchAppBar ---------------------------------------------------------------------------

WatchAppBar::WatchAppBar(const QString& title, bool showsDelete, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("WatchAppBar"));
  const AppTheme& theme = AppTheme::current();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  back_ = new GlyphButton(MediaGlyph::ArrowBack, QStringLiteral("Артқа"), this);
  back_->setObjectName(QStringLiteral("WatchBack"));
  row->addWidget(back_);
  auto* heading = new ToteText(title, this);
  heading->setObjectName(QStringLiteral("WatchTitle"));
  TextStyle style = theme.textTheme.titleLarge;
  style.color = theme.inks.ink.rgba();
  style.fontWeight = 700;
  heading->setTextStyle(style);
  // The stretch gives the title all the spare width and so keeps the delete action at the far end.
  row->addWidget(heading, 1);
  // The delete button and its spinner are created together or not at all; setDeleting relies on
  // that when it tests only the button.
  if (showsDelete) {
    delete_ = new GlyphButton(MediaGlyph::Delete, QStringLiteral("Өшіру"), this);
    delete_->setObjectName(QStringLiteral("WatchDelete"));
    row->addWidget(delete_);
    deleteSpinner_ = new Spinner(Spinner::Look{20, 2.5, 270, false}, this);
    deleteSpinner_->setObjectName(QStringLiteral("WatchDeleteSpinner"));
    // Matches the size hint of GlyphButton, so the spinner takes as much room as the button it
    // stands in for.
    deleteSpinner_->setFixedSize(40, 40);
    deleteSpinner_->setRunning(false);
    row->addWidget(deleteSpinner_);
    // The click is only passed on. The spinner starts when the owner calls setDeleting(true), and
    // the owner must call it with false if the delete fails, or the button stays hidden.
    connect(delete_, &QAbstractButton::clicked, this, &WatchAppBar::deletePressed);
  }
  connect(back_, &QAbstractButton::clicked, this, &WatchAppBar::backPressed);
}

void WatchAppBar::setDeleting(bool deleting) {
  if (!delete_) return;
  delete_->setVisible(!deleting);
  // Disabled as well as hidden, because a hidden button would still react to a click() made from
  // code.
  delete_->setEnabled(!deleting);
  deleteSpinner_->setRunning(deleting);
}

// --- WatchTextBox --------------------------------------------------------------------------

WatchTextBox::WatchTextBox(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind), text_(new ToteText(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->addWidget(text_);
  TextStyle style;
  // The kind is fixed for the life of the box. A new kind needs a case here and another in
  // paintEvent, which picks the matching fill and edge.
  switch (kind_) {
    case Kind::Warning:
      style.color = fixed_colors::kWarningInk;
      style.fontSize = 14;
      style.fontWeight = 600;
      break;
    case Kind::Error:
      style.color = AppTheme::current().accents.danger.rgba();
      style.fontSize = 14;
      style.fontWeight = 600;
      break;
    case Kind::Debug:
      style.color = AppTheme::current().inks.secondary.rgba();
      style.fontFamily = QStringLiteral("DejaVu Sans Mono");
      style.fontSize = 11;
      break;
  }
  text_->setTextStyle(style);
  // Debug lines keep left-to-right order even when the interface runs right to left.
  if (kind_ == Kind::Debug) text_->setTextDirection(Qt::LeftToRight);
}

void WatchTextBox::setText(const QString& text) {
  text_->setText(text);
}

void WatchTextBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill;
  QColor edge;
  switch (kind_) {
    case Kind::Warning:
      fill = QColor::fromRgba(fixed_colors::kWarningBox);
      edge = QColor::fromRgba(fixed_colors::kNoticeWarning);
      break;
    case Kind::Error:
      fill = QColor::fromRgba(fixed_colors::kErrorBanner);
      edge = QColor::fromRgba(fixed_colors::kErrorBannerBorder);
      break;
    case Kind::Debug:
      fill = AppTheme::current().surfaces.card;
      edge = AppTheme::current().surfaces.panelEdge;
      break;
  }
  painter.setPen(QPen(edge, 1));
  painter.setBrush(fill);
  // The 1 px pen is centred on the outline, so the half-pixel inset keeps it whole: in a 100 px
  // wide box the edges fall on pixels 0 to 1 and 99 to 100. Without it the outer half would be cut
  // off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// --- WatchBadge ----------------------------------------------------------------------------

WatchBadge::WatchBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(new ToteText(text, this)) {
  setObjectName(QStringLiteral("WatchBadge"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 4, 10, 4);
  column->addWidget(text_);
  TextStyle style = AppTheme::current().textTheme.labelMedium;
  style.color = AppTheme::current().accents.accent.rgba();
  text_->setTextStyle(style);
  // One line only, and the size policy below stops a layout from stretching the badge beyond its
  // text.
  text_->setSoftWrap(false);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void WatchBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppTheme::current().accents.accentSoft);
  // A radius of half the height makes the ends full half circles: 12 px on a 24 px high badge.
  painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// --- WatchCover ----------------------------------------------------------------------------

void paintCoverImage(QPainter& painter, const QImage& image, const QRectF& box, qreal radius) {
  // The clip set below replaces the caller's own until restore() brings it back, along with the
  // render hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  painter.setClipPath(clip);
  // Filling the box can take a picture larger than it. A 400x200 image needs 200x100 to fill a
  // 100x100 box, and the clip trims the extra 100 px of width.
  painter.drawImage(
      ResilientNetworkImage::targetRect(QSizeF(image.size()), box, ResilientNetworkImage::Fit::Cover, Qt::AlignCenter),
      image);
  painter.restore();
}

WatchCover::WatchCover(std::optional<QByteArray> bytes, std::optional<QString> url, PaintFallback fallback,
                       qreal radius, QWidget* parent)
    : QWidget(parent), fallback_(std::move(fallback)), radius_(radius) {
  // Bytes that cannot be decoded leave a null image, so the address gets its turn just as if no
  // bytes had been given.
  if (bytes && !bytes->isEmpty()) memory_ = QImage::fromData(*bytes);
  if (memory_.isNull() && url && !url->trimmed().isEmpty()) {
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = {*url};
    inputs.fit = ResilientNetworkImage::Fit::Cover;
    inputs.cornerRadius = radius;
    // The callback may arrive after the cover has gone, so it holds a guarded pointer rather than
    // this.
    const QPointer<WatchCover> self(this);
    inputs.onTerminalError = [self] {
      if (!self) return;
      self->failed_ = true;
      if (self->network_) self->network_->hide();
      self->update();
    };
    network_ = new ResilientNetworkImage(inputs, this);
    // Lets clicks on the picture reach the cover and its parents instead of stopping at the child.
    network_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QString WatchCover::source() const {
  if (!memory_.isNull()) return QStringLiteral("memory");
  if (network_ && !failed_) return QStringLiteral("network");
  return QStringLiteral("fallback");
}

void WatchCover::resizeEvent(QResizeEvent*) {
  // The child is not in a layout, so it gets its size only here.
  if (network_) network_->setGeometry(rect());
}

void WatchCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box(rect());
  if (!memory_.isNull()) {
    paintCoverImage(painter, memory_, box, radius_);
    return;
  }
  // Under the network picture too, so a slow or failed load shows the
  // stand-in rather than nothing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(box, radius_, radius_);
  painter.setClipPath(clip);
  // The owner's painter code runs inside the rounded clip, and the save and restore around it
  // contain any state it changes. An empty callback paints nothing.
  if (fallback_) fallback_(painter, box);
  painter.restore();
}

}  // namespace maralen
