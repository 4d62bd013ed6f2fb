/*
 * Shows a card with a row of round author pictures, a header and a swap button, all fed by
 * AuthorCirclesState. When the state reports a change, the section may take a picture of the old
 * row for a fade, then runs sync(), which copies texts and flags into the child widgets, hands the
 * authors out to tiles, places everything by hand and reports a new height. A tile draws its name
 * and badge into a kept pixmap and leaves the picture to AuthorAvatarView, which paints the
 * initials until the network image is shown. A tap goes from the tile to the state, and the
 * state's authorOpenRequested signal opens the author's page from here. The height follows from
 * the width and the number of authors, and a height of 0 hides the card.
 */
#include "widgets/author_circles_section.h"

#include "config/api_config.h"
#include "controllers/authors/author_circles_state.h"
#include "controllers/settings_controller.h"
#include "platform/reduced_motion.h"
#include "services/author_service.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/resilient_network_image.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStaticText>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace maralen {
namespace {

// Must cover what sync() places by hand: the title ends at 26, the button at 40 and the pool line
// at 46.
constexpr int kHeaderHeight = 50;
constexpr int kHeaderGap = 12;
constexpr int kNameLines = 2;
// In pixels. A line of the name takes kNameSize + 4 = 16 px, both in heightFor() and in
// paintFace().
constexpr int kNameSize = 12;
// The pill is 2 px lower than this, which leaves a little air under it.
constexpr int kBadgeHeight = 18;
constexpr int kLoadingHeight = 44;
constexpr int kGlassPadding = 14;

// Takes the style by value, so the theme's own style stays as it was; a size or weight not given
// keeps the style's.
TextStyle inked(TextStyle style, const QColor& color, std::optional<double> size = std::nullopt,
                std::optional<int> weight = std::nullopt) {
  style.color = color.rgba();
  if (size) style.fontSize = *size;
  if (weight) style.fontWeight = *weight;
  return style;
}

QIcon glyphIcon(MaterialGlyph glyph, const QColor& color, int size) {
  // Twice the pixels at a device ratio of 2: an 18 px icon has 36 x 36 pixels, while the painter
  // below still counts in 18.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  material_glyphs::paint(painter, glyph, QRectF(0, 0, size, size), size, color);
  painter.end();
  return QIcon(pixmap);
}

// Up to `maxLines` lines of `text` in `font` at `width`, the last cut with
// an ellipsis when the text goes on.
QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  // A single word wider than the tile is broken inside rather than left to run over the edge.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The trim drops the space the line was broken at, which would shift a centred line.
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  // One line more than is wanted, asked for before endLayout() just to learn whether any text is
  // left over.
  const QTextLine next = layout.createLine();
  const bool more = next.isValid();
  layout.endLayout();
  if (more && !out.isEmpty()) {
    const QFontMetrics metrics(font);
    // The line has had its share of the width already, so the mark is added first and the whole
    // cut to fit: if line and mark fit they stay, else the end of the line gives way to the
    // ellipsis.
    out.last() = metrics.elidedText(out.last() + QStringLiteral(" …"), Qt::ElideRight, width);
  }
  return out;
}

}  // namespace

// --- AuthorAvatarView ----------------------------------------------------------------

AuthorAvatarView::AuthorAvatarView(const QString& initials, std::optional<QString> url, QWidget* parent)
    : QWidget(parent) {
  // Clicks pass through to the tile underneath, which handles the tap.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAvatar(initials, std::move(url));
}

QStringList AuthorAvatarView::candidates(const QString& url) {
  QStringList out{ApiConfig::resolvePublicDownloadUrl(url), url};
  // When resolving leaves the address as it was, both entries are equal and one is kept, so the
  // same address isn't tried twice.
  out.removeDuplicates();
  out.removeAll(QString());
  return out;
}

void AuthorAvatarView::setAvatar(const QString& initials, std::optional<QString> url) {
  initials_ = initials;
  // A blank address counts as none; url_ is therefore either unset or has something in it.
  if (url && url->trimmed().isEmpty()) url.reset();
  // The same address, with an image there exactly when one is needed: at most the initials are
  // new. A repaint is enough, and the image's inputs aren't set again.
  if (url == url_ && (image_ != nullptr) == url.has_value()) {
    update();
    return;
  }
  url_ = std::move(url);
  if (!url_) {
    delete image_;
    image_ = nullptr;
  } else {
    // place(), called below, sets these inputs again with a radius that fits the real size.
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = candidates(*url_);
    inputs.fit = ResilientNetworkImage::Fit::Cover;
    inputs.cornerRadius = 999;
    if (image_)
      image_->setInputs(inputs);
    else
      image_ = new ResilientNetworkImage(inputs, this);
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    image_->show();
  }
  place();
  update();
}

// Centres the picture in the widget and makes it round. Runs after a new address and after a
// resize, since the radius depends on the size.
void AuthorAvatarView::place() {
  if (!image_) return;
  const int side = std::min(width(), height());
  const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
  // One pixel further in than the initials disc. In a 64 px avatar the picture is 64 - 2 * 4 = 56
  // px wide and gets a radius of 28.
  image_->setGeometry(square.adjusted(kRing + 1, kRing + 1, -kRing - 1, -kRing - 1));
  ResilientNetworkImage::Inputs inputs;
  // url_ can be read without a check here: setAvatar() makes image_ only with an address and
  // deletes it when the address goes.
  inputs.urls = candidates(*url_);
  inputs.fit = ResilientNetworkImage::Fit::Cover;
  inputs.cornerRadius = image_->width() / 2.0;
  image_->setInputs(inputs);
}

void AuthorAvatarView::resizeEvent(QResizeEvent*) {
  place();
}

// With `convert` the initials are put in capitals and into the shown script; without it they are
// drawn exactly as given.
void AuthorAvatarView::paintInitials(QPainter& painter, const QRectF& disc, const QString& initials, bool convert) {
  paintInitialsDisc(painter, disc);
  paintInitialsText(painter, disc, convert ? ToteTextTransformer::transform(initials.toUpper()) : initials);
}

// Leaves its pen and brush set on the caller's painter, as paintInitialsText() does with its font
// and pen.
void AuthorAvatarView::paintInitialsDisc(QPainter& painter, const QRectF& disc) {
  QLinearGradient fill(disc.topLeft(), disc.bottomRight());
  fill.setColorAt(0, QColor::fromRgba(fixed_colors::kAuthorInitialsStart));
  fill.setColorAt(1, QColor::fromRgba(fixed_colors::kAuthorInitialsEnd));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(disc);
}

void AuthorAvatarView::paintInitialsText(QPainter& painter, const QRectF& disc, const QString& shown) {
  painter.setFont(initialsFont(painter.font(), disc.height()));
  painter.setPen(QColor::fromRgba(fixed_colors::kAuthorInitialsInk));
  painter.drawText(disc, Qt::AlignCenter, shown);
}

QFont AuthorAvatarView::initialsFont(QFont base, qreal discHeight) {
  base.setFamilies({AppTheme::kazakhTextFontFamily(), AppTheme::fallbackFontFamily()});
  // A disc of 58 px gives 20 px letters (20.88 cut down); on discs under about 25 px the floor of
  // 8 px holds.
  base.setPixelSize(std::max(8, int(discHeight * 0.36)));
  base.setWeight(QFont::Bold);
  return base;
}

QPixmap AuthorAvatarView::ground(int side, qreal ratio, bool picture) {
  // Drawn once and shared: a gradient's fill of a disc's rows is handed to
  // the painting threads and waited for.
  const QString key = QStringLiteral("author-avatar-ground:%1:%2:%3").arg(side).arg(ratio).arg(int(picture));
  QPixmap ground;
  if (QPixmapCache::find(key, &ground)) return ground;
  // The size in device pixels; with the ratio set on the pixmap, the drawing below stays in widget
  // units.
  ground = QPixmap(QSize(side, side) * ratio);
  ground.setDevicePixelRatio(ratio);
  ground.fill(Qt::transparent);
  QPainter painter(&ground);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF square(0, 0, side, side);
  QLinearGradient ring(square.topLeft(), square.bottomRight());
  ring.setColorAt(0, QColor::fromRgba(fixed_colors::kAuthorRingStart));
  ring.setColorAt(1, QColor::fromRgba(fixed_colors::kAuthorRingEnd));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  // The ring is a full disc. What leaves only its rim in sight is drawn over it: the initials disc
  // here, or the network image as a child widget.
  painter.drawEllipse(square);
  if (!picture) paintInitialsDisc(painter, square.adjusted(kRing, kRing, -kRing, -kRing));
  painter.end();
  QPixmapCache::insert(key, ground);
  return ground;
}

void AuthorAvatarView::paintEvent(QPaintEvent*) {
  const int side = std::min(width(), height());
  if (side <= 0) return;
  // The initials stand under the picture: they show until it has come, and
  // stay when it fails.
  const bool picture = image_ && image_->phase() == ResilientNetworkImage::Phase::Shown;
  const QString shown = picture ? QString() : ToteTextTransformer::transform(initials_.toUpper());
  // A row swaps eighteen of these at once: each look is drawn once and
  // kept in the toolkit's pixmap cache.
  const qreal ratio = devicePixelRatioF();
  const QString key = QStringLiteral("author-avatar:%1:%2:%3").arg(side).arg(ratio).arg(shown);
  QPixmap disc;
  if (!QPixmapCache::find(key, &disc)) {
    // Starts as a shared copy of the cached ground. Opening a painter on it detaches the copy, so
    // the letters don't get into the ground other avatars use.
    disc = ground(side, ratio, picture);
    if (!picture) {
      QPainter painter(&disc);
      painter.setRenderHint(QPainter::Antialiasing);
      paintInitialsText(painter, QRectF(0, 0, side, side).adjusted(kRing, kRing, -kRing, -kRing), shown);
    }
    QPixmapCache::insert(key, disc);
  }
  QPainter painter(this);
  painter.drawPixmap((width() - side) / 2, (height() - side) / 2, disc);
}

// --- AuthorCircleTile ---------------------------------------------------------------

AuthorCircleTile::AuthorCircleTile(const AuthorCircleItem& item, AuthorService* service, QWidget* parent)
    : QWidget(parent), item_(item), service_(service), avatar_(new AuthorAvatarView(item.initials, {}, this)) {
  setObjectName(QStringLiteral("author-circle-") + item.name);
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab; a click doesn't take the focus.
  setFocusPolicy(Qt::TabFocus);
  setToolTip(ToteTextTransformer::transform(item.name));
  // shown_ is the address on display. It starts as the entry's own and may later be one found by
  // lookupAvatar().
  shown_ = item.avatarUrl;
  avatar_->setAvatar(item.initials, shown_);
  if (!shown_ || shown_->trimmed().isEmpty()) lookupAvatar();
}

void AuthorCircleTile::setItem(const AuthorCircleItem& item) {
  // With the same name and address shown_ is left alone, so a picture that had to be looked up
  // isn't lost at each sync. New counts still show, as the badge text is part of the face's key.
  const bool same = item.name == item_.name && item.avatarUrl == item_.avatarUrl;
  item_ = item;
  setToolTip(ToteTextTransformer::transform(item.name));
  if (same) {
    update();
    return;
  }
  // The section gives tiles of authors who left to new ones, so the object name has to move along.
  setObjectName(QStringLiteral("author-circle-") + item.name);
  // Back to the new entry's address before any lookup, or the former author's picture would stay
  // above the new name while the answer is awaited.
  shown_ = item.avatarUrl;
  avatar_->setAvatar(item.initials, shown_);
  if (!shown_ || shown_->trimmed().isEmpty()) lookupAvatar();
  update();
}

void AuthorCircleTile::lookupAvatar() {
  if (!service_) return;
  // The tile can be deleted while the answer is on its way; the guarded pointer then turns null.
  const QPointer<AuthorCircleTile> self(this);
  // The name the question was asked for, kept to be compared with the tile's name when the answer
  // comes.
  const QString name = item_.name;
  AuthorService* service = service_;
  // Everything the coroutine needs goes in as parameters, which are copied into its frame.
  // Captures would belong to the lambda object, which is gone before the coroutine resumes.
  spawn(
      [](QPointer<AuthorCircleTile> self, QString name, AuthorService* service) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await service->resolveAuthorAvatar(name);
        // Dropped when the tile closed, now shows someone else, or found
        // nothing.
        if (!self || self->item_.name != name || !found || found->trimmed().isEmpty()) co_return;
        self->shown_ = found;
        self->avatar_->setAvatar(self->item_.initials, found);
      }(self, name, service),
      QStringLiteral("author circle: picture"));
}

int AuthorCircleTile::avatarDiameter() const {
  // Leaves 2 px free on each side up to the cap: a 60 px tile has a 56 px avatar, an 80 px tile
  // one of 64.
  return std::clamp(width() - 4, 0, kMaxAvatar);
}

// Static, so that the section can reckon its height before any tile exists; the diameter must be
// worked out as in avatarDiameter(). Room for two name lines, and for the badge from 70 px on, is
// kept even when unused, so the tiles of a row are equally high. A width of 80 gives 64 + 6 + 32 +
// 4 + 18 = 124, a width of 60 gives 56 + 6 + 32 + 4 = 98.
int AuthorCircleTile::heightFor(int tileWidth) {
  const int diameter = std::clamp(tileWidth - 4, 0, kMaxAvatar);
  return diameter + 6 + kNameLines * (kNameSize + 4) + 4 + (tileWidth >= kBadgeMinWidth ? kBadgeHeight : 0);
}

bool AuthorCircleTile::showsBadge() const {
  // An author with no works gets no badge, though heightFor() still leaves its room.
  return item_.bookCount + item_.articleCount > 0 && width() >= kBadgeMinWidth;
}

QString AuthorCircleTile::badgeText() const {
  return QString::number(item_.bookCount + item_.articleCount) + QStringLiteral(" шығарма");
}

void AuthorCircleTile::resizeEvent(QResizeEvent*) {
  const int d = avatarDiameter();
  // The avatar stands at the very top; paintFace() puts the name 6 px under it using the same
  // diameter.
  avatar_->setGeometry((width() - d) / 2, 0, d, d);
}

QFont AuthorCircleTile::nameFont(QFont base) {
  base.setFamilies({AppTheme::kazakhTextFontFamily(), AppTheme::fallbackFontFamily()});
  base.setPixelSize(kNameSize);
  base.setWeight(QFont::DemiBold);
  return base;
}

QFont AuthorCircleTile::badgeFont(QFont base) {
  base = nameFont(std::move(base));
  base.setPixelSize(10);
  base.setWeight(QFont::Medium);
  return base;
}

QFont AuthorCircleTile::initialsFont(QFont base) {
  // The widest initials disc: 64 - 2 * 3 = 58 px.
  return AuthorAvatarView::initialsFont(std::move(base), kMaxAvatar - 2 * AuthorAvatarView::kRing);
}

void AuthorCircleTile::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  const QString name = ToteTextTransformer::transform(item_.name);
  const QString badge = showsBadge() ? ToteTextTransformer::transform(badgeText()) : QString();
  const qreal ratio = devicePixelRatioF();
  // Holds the texts, size, pixel ratio, direction and theme colours the face is drawn with, so a
  // change in one of them redraws it. A further colour or text used in paintFace() has to be added
  // here, or the old face stays on screen.
  const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6|%7|%8|%9")
                          .arg(name, badge)
                          .arg(width())
                          .arg(height())
                          .arg(ratio)
                          .arg(int(layoutDirection()))
                          .arg(theme.inks.ink.rgba())
                          .arg(theme.accents.accent.rgba())
                          .arg(theme.accents.accentSoft.rgba());
  // The name and the badge are drawn once per look into the tile's face; a
  // swap's cross-fade then repaints eighteen tiles from their faces.
  if (key != faceKey_ || face_.isNull()) {
    faceKey_ = key;
    face_ = paintFace(name, badge, ratio);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, face_);
}

QPixmap AuthorCircleTile::paintFace(const QString& name, const QString& badge, qreal ratio) const {
  QPixmap face(size() * ratio);
  face.setDevicePixelRatio(ratio);
  face.fill(Qt::transparent);
  // A pixmap with no width or height is null and can't be painted on.
  if (width() <= 0 || height() <= 0) return face;
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setLayoutDirection(layoutDirection());
  const AppTheme& theme = AppTheme::current();
  const int d = avatarDiameter();
  const QFont font = nameFont(this->font());
  painter.setFont(font);
  painter.setPen(theme.inks.ink);
  const QStringList lines = clampLines(name, font, width(), kNameLines);
  // The lines are already cut to the width, so they are joined with line separators and laid out
  // without wrapping; the layout then breaks just where clampLines() did.
  QTextLayout layout(lines.join(QChar::LineSeparator), font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(layoutDirection());
  layout.setTextOption(option);
  layout.beginLayout();
  qreal top = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width());
    line.setPosition(QPointF(0, top + (kNameSize + 4 - line.height()) / 2));
    top += kNameSize + 4;
  }
  layout.endLayout();
  layout.draw(&painter, QPointF(0, d + 6));
  if (!badge.isEmpty()) {
    // Drawn as one text: the count then keeps its place before the word in
    // tote.
    const QFont small = badgeFont(this->font());
    painter.setFont(small);
    const QFontMetrics metrics(small);
    // 6 px of padding on each side of the text, but never wider than the tile.
    const int w = std::min(width(), metrics.horizontalAdvance(badge) + 12);
    // Measured from the bottom edge, so the badge stays level along a row whether the names take
    // one line or two.
    const QRectF box((width() - w) / 2.0, height() - kBadgeHeight, w, kBadgeHeight - 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accents.accentSoft);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(theme.accents.accent);
    // Cuts text only when the pill was held to the tile's width: otherwise w - 6 is still 6 px
    // more than the text needs.
    painter.drawText(box, Qt::AlignCenter, metrics.elidedText(badge, Qt::ElideRight, w - 6));
  }
  painter.end();
  return face;
}

void AuthorCircleTile::mouseReleaseEvent(QMouseEvent* event) {
  // Counts on release and only inside the tile, so a press can be called off by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped(item_);
}

void AuthorCircleTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit tapped(item_);
    return;
  }
  // Other keys go on to the base class, so Tab and the parents' shortcuts keep working.
  QWidget::keyPressEvent(event);
}

// --- AuthorCirclesSection -------------------------------------------------------------

// The header, the loading line and the tiles, placed by hand: the row's
// height follows its width and its tiles.
class AuthorCirclesSection::Content final : public QWidget {
 public:
  explicit Content(AuthorCirclesSection* section) : QWidget(nullptr), section_(section) {}
  // Children paint after their parent, so the old row's picture lies behind the new tiles and
  // thins out: at half the fade it has an opacity of 0.5.
  void paintEvent(QPaintEvent*) override {
    if (section_->fadeFrom_.isNull()) return;
    QPainter painter(this);
    painter.setOpacity(1.0 - section_->fade_->currentValue().toReal());
    painter.drawPixmap(0, 0, section_->fadeFrom_);
  }
  // The tiles are placed by the content's width, so a change of it, and not only of the section's,
  // has to place them again.
  void resizeEvent(QResizeEvent*) override { section_->sync(); }

 private:
  AuthorCirclesSection* section_;
};

// The order in the body matters. All child widgets must exist before restyle(), which ends in
// sync() and touches them; the state's signals are connected before loadCircles(), so that a
// change reported during the load is seen.
AuthorCirclesSection::AuthorCirclesSection(std::optional<QString> categoryScope, const QList<BookModel>& localBooks,
                                           int padding, QWidget* parent, AuthorService* service, bool startLoading)
    : QWidget(parent),
      state_(new AuthorCirclesState(std::move(categoryScope), localBooks, service, false, this)),
      service_(service ? service : &AuthorService::instance()),
      padding_(padding),
      fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("AuthorCirclesSection"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  content_ = new Content(this);
  content_->setObjectName(QStringLiteral("AuthorCirclesContent"));
  glass_ = new DiscoveryGlass(content_, QMargins(kGlassPadding, kGlassPadding, kGlassPadding, kGlassPadding), 22, true,
                              std::nullopt, this);
  glass_->setObjectName(QStringLiteral("AuthorCirclesGlass"));

  title_ = new ToteText(content_);
  title_->setObjectName(QStringLiteral("AuthorCirclesTitle"));
  title_->setMaxLines(1);
  title_->setOverflow(TextOverflow::Ellipsis);
  pool_ = new ToteText(content_);
  pool_->setObjectName(QStringLiteral("AuthorCirclesPool"));
  pool_->setMaxLines(1);
  pool_->setOverflow(TextOverflow::Ellipsis);
  swap_ = new QPushButton(content_);
  swap_->setObjectName(QStringLiteral("AuthorCirclesSwap"));
  swap_->setCursor(Qt::PointingHandCursor);
  swapSpinner_ = new Spinner(Spinner::smallLook(), swap_);
  swapSpinner_->setObjectName(QStringLiteral("AuthorCirclesSwapSpinner"));
  swapSpinner_->setRunning(false);
  connect(swap_, &QPushButton::clicked, this, [this] { state_->loadCircles(true); });

  loading_ = new QWidget(content_);
  loading_->setObjectName(QStringLiteral("AuthorCirclesLoading"));
  auto* loadingRow = new QHBoxLayout(loading_);
  loadingRow->setContentsMargins(0, 0, 0, 0);
  loadingRow->setSpacing(10);
  auto* spinner = new Spinner(Spinner::smallLook(), loading_);
  loadingRow->addWidget(spinner);
  loadingText_ = new ToteText(QStringLiteral("Авторлар тізімі дайындалуда..."), loading_);
  loadingRow->addWidget(loadingText_, 1);
  restyle();
  // Without a settings controller the row keeps the look it was made with.
  if (SettingsController* settings = SettingsController::existing()) {
    connect(settings, &SettingsController::scriptChanged, this, &AuthorCirclesSection::restyle);
    connect(settings, &SettingsController::themeChanged, this, &AuthorCirclesSection::restyle);
  }

  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setDuration(kFadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, content_, qOverload<>(&QWidget::update));
  // Sent only when the fade runs to its end. Letting the old picture go frees its memory and ends
  // the drawing in Content::paintEvent().
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    fadeFrom_ = QPixmap();
    content_->update();
  });

  // The state has no view of the widgets, so it is given a question to ask when it needs to know.
  state_->setVisibilityTest([this] { return isVisibleNow(); });
  // The fade is skipped for the first set, while rotating, under reduced motion and when the
  // content can't be seen; sync() then simply shows the new state.
  connect(state_, &AuthorCirclesState::changed, this, [this] {
    // A new set fades in over the old one.
    if (!order_.isEmpty() && !state_->isRotating() && !ReducedMotion::enabled() && content_->isVisible() &&
        content_->width() > 0) {
      // stop() doesn't send finished, so the old picture is dropped by hand on the next line.
      fade_->stop();
      // Cleared before the grab: Content::paintEvent() would otherwise draw the remains of the
      // earlier fade into the new picture.
      fadeFrom_ = QPixmap();
      // Must come before sync(), while the tiles still show the old authors.
      fadeFrom_ = content_->grab();
      fade_->start();
    }
    sync();
  });
  connect(state_, &AuthorCirclesState::authorOpenRequested, this, &AuthorCirclesSection::openAuthorProfile);
  sync();
  if (startLoading) state_->loadCircles();
}

// Call with 0, 1, 2 and so on until it returns true: steps 0 to 4 return false, and from 5 on the
// initials are drawn and the answer is true. The results are thrown away; only what the fonts and
// glyphs leave in the caches counts.
bool AuthorCirclesSection::warmUpStep(int step) {
  const AppTheme& theme = AppTheme::current();
  // The label is never shown; its size is asked for to make it measure the text, and the answer is
  // dropped.
  const auto layOut = [](const TextStyle& style) {
    ToteText probe(QStringLiteral("Әдебиет Ғабит Қасым Ңң Өмір Ұлы Үміт Һ Іс 0123456789"));
    probe.setMaxLines(1);
    probe.setOverflow(TextOverflow::Ellipsis);
    probe.setTextStyle(style);
    probe.sizeHint();
  };
  // A tile's face is drawn: its letters are rasterised once a face, and
  // eleven names met them all for the first time in the row's first frame.
  // Each letter alone and joined to others: tote's letters take other
  // shapes inside a word.
  const auto draw = [](const QFont& font, const QString& letters) {
    QImage scratch(32, 32, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(font);
    QString apart;
    // A space after each letter keeps it from joining its neighbour: "АӘ" becomes "А Ә ".
    for (const QChar letter : letters) apart.append(letter).append(u' ');
    painter.drawText(QPointF(0, 24), ToteTextTransformer::transform(letters));
    painter.drawText(QPointF(0, 24), ToteTextTransformer::transform(apart));
    // The face of the text's metrics, which no script of its own picks.
    (void)QFontMetricsF(font).height();
  };
  static const QString kCapitals = QStringLiteral("АӘБВГҒДЕЁЖЗИЙКҚЛМНҢОӨПРСТУҰҮФХҺЦЧШЩЪЫІЬЭЮЯ");
  static const QString kLetters = kCapitals + QStringLiteral("аәбвгғдеёжзийкқлмнңоөпрстуұүфхһцчшщъыіьэюя -.0123456789");
  const QFont base = QGuiApplication::font();
  switch (step) {
    case 0: glyphIcon(MaterialGlyph::Sync, theme.accents.accent, 18); return false;
    // Size and weight must match those in restyle(), as do the next step's and the icon's 18 px in
    // sync(); another size would warm up something the row doesn't use.
    case 1: layOut(inked(theme.textTheme.titleMedium, theme.inks.ink, 17, 700)); return false;
    case 2: layOut(inked(theme.textTheme.bodySmall, theme.inks.secondary, 12)); return false;
    case 3: draw(AuthorCircleTile::nameFont(base), kLetters); return false;
    case 4: draw(AuthorCircleTile::badgeFont(base), kLetters); return false;
    // Initials are put in capitals before drawing, so the small letters aren't needed.
    default: draw(AuthorCircleTile::initialsFont(base), kCapitals); return true;
  }
}

AuthorCirclesSection::~AuthorCirclesSection() {
  // The state is a child object and is deleted only by the base class, after members such as
  // order_ are gone. It is disposed of here, while the callbacks that hold `this` still find a
  // whole section.
  state_->dispose();
}

// Run once from the constructor and again when the script or the theme changes.
void AuthorCirclesSection::restyle() {
  const AppTheme& theme = AppTheme::current();
  title_->setTextStyle(inked(theme.textTheme.titleMedium, theme.inks.ink, 17, 700));
  pool_->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary, 12));
  loadingText_->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.secondary, 13));
  swap_->setText(ToteTextTransformer::transform(QStringLiteral("Алмастыру")));
  iconShown_ = false;  // the icon in the theme's accent, at the next sync
  // The soft accent is written with its alpha, which name() alone would drop; the other colours go
  // in as plain RGB.
  swap_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                      " padding: 5px 12px; font-weight: 600; }"
                                      "QPushButton:disabled { color: %3; }"
                                      "QPushButton:focus { border: 2px solid %2; }")
                           .arg(theme.accents.accentSoft.name(QColor::HexArgb), theme.accents.accent.name(),
                                theme.inks.disabled.name()));
  // After iconShown_ was cleared, so the icon is drawn anew. The changed script can also change
  // the button's width, which sync() measures.
  sync();
  update();
  // Tooltips were converted when set, so they are converted again. The repaint is enough for the
  // faces: their keys differ once texts or colours do.
  for (AuthorCircleTile* tile : std::as_const(order_)) {
    tile->setToolTip(ToteTextTransformer::transform(tile->item().name));
    tile->update();
  }
}

void AuthorCirclesSection::setConfiguration(std::optional<QString> categoryScope, const QList<BookModel>& localBooks) {
  state_->setConfiguration(std::move(categoryScope), localBooks);
}

bool AuthorCirclesSection::isFading() const {
  return fade_->state() == QAbstractAnimation::Running;
}

QList<AuthorCircleTile*> AuthorCirclesSection::tiles() const {
  return order_;
}

bool AuthorCirclesSection::isVisibleNow() const {
  // A section of no height, as when there are no authors, counts as unseen.
  if (!state_->isForeground() || !isVisible() || width() <= 0 || height() <= 0) return false;
  const QWidget* top = window();
  if (!top || top->isMinimized() || !top->isActiveWindow()) return false;
  // Every stack on the way up shows the page that holds the row.
  for (const QWidget* child = this; child && child != top; child = child->parentWidget()) {
    if (const auto* stack = qobject_cast<const QStackedWidget*>(child->parentWidget()))
      if (stack->currentWidget() != child) return false;
  }
  // Empty when the parents clip the row away entirely, as in a scroll area moved past it.
  if (visibleRegion().isEmpty()) return false;
  const QRect inWindow(mapTo(top, QPoint(0, 0)), size());
  return inWindow.right() > 0 && inWindow.left() < top->width() && inWindow.bottom() > 0 &&
         inWindow.top() < top->height();
}

// The height inside the glass; 0 means there is nothing to show and no load running. Loading alone
// takes 50 + 12 + 44 = 106. Eight authors at an inner width of 520 make (8 + 5) / 6 = 2 rows of 80
// px wide tiles: 62 + 2 * 124 + 12 = 322.
int AuthorCirclesSection::contentHeightFor(int innerWidth) const {
  const QList<AuthorCircleItem> items = state_->tiles();
  if (items.isEmpty()) return state_->isLoading() ? kHeaderHeight + kHeaderGap + kLoadingHeight : 0;
  const int rows = int((items.size() + kColumns - 1) / kColumns);
  const int tileHeight = AuthorCircleTile::heightFor(tileWidthFor(innerWidth));
  return kHeaderHeight + kHeaderGap + rows * tileHeight + (rows - 1) * kRowGap;
}

QMargins AuthorCirclesSection::cardMargins() const {
  // The host's spacing, but never less than the card's shadow needs.
  const QMargins shadow = DiscoveryGlass::shadowMargins();
  return QMargins(std::max(padding_, shadow.left()), std::max(padding_, shadow.top()),
                  std::max(padding_, shadow.right()), std::max(padding_, shadow.bottom()));
}

// Takes off the margins and the glass padding, asks for the content's height and adds them back.
// With margins of 16 a width of 580 leaves 520 inside, so eight authors need 322 + 32 + 28 = 382.
// No content gives 0 rather than an empty card.
int AuthorCirclesSection::heightForWidth(int width) const {
  const QMargins m = cardMargins();
  const int inner = width - m.left() - m.right() - 2 * kGlassPadding;
  const int content = contentHeightFor(inner);
  if (content == 0) return 0;
  return content + m.top() + m.bottom() + 2 * kGlassPadding;
}

int AuthorCirclesSection::widthForHint() const {
  // A header in a list has no layout to ask for a width: it takes its
  // holder's.
  if (width() > 0) return width();
  if (parentWidget() && parentWidget()->width() > 0) return parentWidget()->width();
  return 600;
}

QSize AuthorCirclesSection::sizeHint() const {
  const int w = widthForHint();
  return QSize(w, heightForWidth(w));
}

QSize AuthorCirclesSection::minimumSizeHint() const {
  // Lets a layout shrink the section to nothing, as it must when heightForWidth() is 0.
  return QSize(0, 0);
}

// Brings all widgets in line with the state. It can be run at any time and as often as needed: it
// is called on state changes, restyling, content resizes and a changed direction.
void AuthorCirclesSection::sync() {
  const AppTheme& theme = AppTheme::current();
  const QList<AuthorCircleItem> items = state_->tiles();
  title_->setText(state_->displayTitle());
  pool_->setText(state_->poolLine());
  const bool rotating = state_->isRotating();
  // No second swap can be asked for by the button while one, or a load, is under way.
  swap_->setEnabled(!rotating && !state_->isLoading());
  // The icon is drawn again only when rotation starts or ends, or after restyle() cleared
  // iconShown_. It gives way to the spinner during rotation.
  if (!iconShown_ || rotating != iconRotating_) {
    swap_->setIcon(rotating ? QIcon() : glyphIcon(MaterialGlyph::Sync, theme.accents.accent, 18));
    iconRotating_ = rotating;
    iconShown_ = true;
  }
  swapSpinner_->setRunning(rotating);
  loading_->setVisible(items.isEmpty() && state_->isLoading());

  // Tiles keyed by name: an author who stays keeps the tile; a new author
  // takes the tile of one who left, so a swap makes no widgets.
  QHash<QString, AuthorCircleTile*> kept;
  QList<AuthorCircleTile*> order;
  // Found before any tile is handed out, so that a new author early in the list can't take the
  // tile of one who stays further on. With tiles A, B, C and the new set D, B: B keeps its own, D
  // takes that of A or C, and the one left over is deleted.
  QSet<QString> staying;
  for (const AuthorCircleItem& item : items)
    if (tiles_.contains(item.name)) staying.insert(item.name);
  QList<AuthorCircleTile*> free;
  for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
    if (!staying.contains(it.key())) free << it.value();
  for (const AuthorCircleItem& item : items) {
    // A name that comes twice gets one tile, as the tiles are keyed by name.
    if (kept.contains(item.name)) continue;
    AuthorCircleTile* tile = staying.contains(item.name) ? tiles_.take(item.name) : nullptr;
    if (!tile && !free.isEmpty()) {
      tile = free.takeFirst();
      // A tile handed out must leave tiles_, because whatever is still in it after the loop is
      // deleted. take() above does the same for those who stay.
      tiles_.remove(tiles_.key(tile));
    }
    if (tile) {
      tile->setItem(item);
    } else {
      tile = new AuthorCircleTile(item, service_, content_);
      // Connected once, when the tile is made. A reused tile needs nothing more, since the signal
      // carries the item it shows at that moment.
      connect(tile, &AuthorCircleTile::tapped, this,
              [this](const AuthorCircleItem& chosen) { state_->openAuthorProfile(chosen); });
    }
    tile->setLayoutDirection(layoutDirection());
    // A child added to a parent already on screen stays hidden until it is shown.
    tile->show();
    kept.insert(item.name, tile);
    order << tile;
  }
  // Deleted later, from the event loop, so a tile whose own signal is still being handled isn't
  // destroyed under it.
  for (AuthorCircleTile* gone : std::as_const(tiles_)) gone->deleteLater();
  tiles_ = kept;
  order_ = order;

  // Placement inside the glass.
  const int inner = content_->width();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int buttonWidth = swap_->sizeHint().width();
  const int textWidth = std::max(0, inner - buttonWidth - 12);
  // Geometry set by hand isn't mirrored by the toolkit, so right-to-left places are reckoned here
  // and for the button and the tiles below.
  const int textLeft = rtl ? inner - textWidth : 0;
  title_->setGeometry(textLeft, 2, textWidth, 24);
  pool_->setGeometry(textLeft, 28, textWidth, 18);
  swap_->setGeometry(rtl ? 0 : inner - buttonWidth, 8, buttonWidth, 32);
  swapSpinner_->setGeometry(10, 6, 20, 20);
  loading_->setGeometry(0, kHeaderHeight + kHeaderGap, inner, kLoadingHeight);
  const int gap = gapFor(inner);
  const int tileWidth = tileWidthFor(inner);
  const int tileHeight = AuthorCircleTile::heightFor(tileWidth);
  // At an inner width of 520 (tiles 80 x 124, gap 8), tile 7 is in column 1 of row 1: x = 88 and y
  // = 62 + 136 = 198. From right to left its x is 520 - 88 - 80 = 352.
  for (int i = 0; i < order_.size(); ++i) {
    const int column = i % kColumns;
    const int x = column * (tileWidth + gap);
    order_[i]->setGeometry(rtl ? inner - x - tileWidth : x,
                           kHeaderHeight + kHeaderGap + (i / kColumns) * (tileHeight + kRowGap), tileWidth, tileHeight);
  }
  // Tab follows the order on screen; reused tiles would otherwise keep their places in the old
  // chain.
  for (int i = 1; i < order_.size(); ++i) QWidget::setTabOrder(order_[i - 1], order_[i]);

  const int h = heightForWidth(widthForHint());
  if (h != lastHeight_) {
    // Stored before the resize below: that can resize the content and come back into sync(), which
    // then finds the same height and stops.
    lastHeight_ = h;
    updateGeometry();
    // With no layout in the parent nobody acts on updateGeometry(), so the section sets its own
    // height and keeps its width.
    if (parentWidget() && !parentWidget()->layout()) resize(width(), h);
  }
}

void AuthorCirclesSection::resizeEvent(QResizeEvent*) {
  // The glass widget includes the room for its shadow, so that is added back around the card. With
  // margins of 16 and a shadow of 10 the widget starts 6 px in. cardMargins() is never less than
  // the shadow, so the glass stays inside the section.
  glass_->setGeometry(rect().marginsRemoved(cardMargins()).marginsAdded(DiscoveryGlass::shadowMargins()));
  glass_->setVisible(heightForWidth(width()) > 0);
}

bool AuthorCirclesSection::event(QEvent* event) {
  // The places are mirrored by hand in sync(), so a change of direction has to run it again.
  if (event->type() == QEvent::LayoutDirectionChange) sync();
  return QWidget::event(event);
}

// Tells the state of showing and hiding only. Scrolling, stacked pages and the active window send
// nothing from here; the state learns of them through the visibility test.
void AuthorCirclesSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->setShown(true);
}

void AuthorCirclesSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  state_->setShown(false);
}

void AuthorCirclesSection::openAuthorProfile(const AuthorCircleItem& item) {
  AuthorRoute route;
  route.name = item.name;
  route.avatarUrl = item.avatarUrl;
  // The page gets the scope and the books of this row as they are at the moment of the tap.
  route.categoryScope = state_->categoryScope();
  route.localBooks = state_->localBooks();
  // The section may be gone by the time the awaited opening ends, so it is checked again after the
  // wait.
  const QPointer<AuthorCirclesSection> self(this);
  spawn(
      [](QPointer<AuthorCirclesSection> self, AuthorRoute route) -> QCoro::Task<void> {
        auto opening = Routes::current().openAuthor(self, std::move(route));
        co_await opening;
        // Reported only if the row still exists and is shown.
        if (self && self->isVisible()) self->state_->authorPageClosed();
      }(self, std::move(route)),
      QStringLiteral("author page"));
}

}  // namespace maralen
