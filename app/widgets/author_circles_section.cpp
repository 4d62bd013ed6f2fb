#include "widgets/author_circles_section.h"

#include "models/author_catalog_fallback.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/fixed_colors.h"
#include "widgets/tote_text_transformer.h"

#include <QMouseEvent>
#include <QPainter>

namespace maralen {
namespace {

constexpr int kCircle = 56;
constexpr int kStep = 92;
constexpr int kHeading = 28;

QColor circleColor(int index) {
  const auto& palette = fixed_colors::kAvatarPalette;
  return QColor::fromRgba(palette[std::size_t(index) % palette.size()]);
}

}  // namespace

AuthorCirclesSection::AuthorCirclesSection(std::optional<QString> categoryScope, const QList<BookModel>& books,
                                           int outerSpacing, QWidget* parent)
    : QWidget(parent), scope_(std::move(categoryScope)), spacing_(outerSpacing) {
  setObjectName(QStringLiteral("AuthorCirclesSection"));
  for (const BookModel& book : books) {
    if (authors_.size() >= kMaxAuthors) break;
    const std::optional<QString> name = AuthorCatalogFallback::extractPrimaryAuthor(book.author.value_or(QString()));
    if (name && !authors_.contains(*name)) authors_ << *name;
  }
}

QSize AuthorCirclesSection::sizeHint() const {
  return QSize(spacing_ * 2 + kStep * int(authors_.size()), authors_.isEmpty() ? 0 : kHeading + kCircle + 36);
}

QRect AuthorCirclesSection::circleRect(int index) const {
  const int x = spacing_ + index * kStep + (kStep - kCircle) / 2;
  const QRect r(x, kHeading + 4, kCircle, kCircle);
  if (layoutDirection() != Qt::RightToLeft) return r;
  return QRect(width() - r.right() - 1, r.top(), r.width(), r.height());
}

void AuthorCirclesSection::paintEvent(QPaintEvent*) {
  if (authors_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = DiscoveryColors::of(this).isDark();
  const QColor ink = QColor::fromRgba(dark ? fixed_colors::kShelfInkDark : fixed_colors::kShelfInkLight);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const Qt::Alignment lead = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  QFont heading(AppTheme::kazakhTextFontFamily());
  heading.setPixelSize(15);
  heading.setWeight(QFont::Bold);
  painter.setFont(heading);
  painter.setPen(ink);
  QString title = QStringLiteral("Авторлар");
  if (scope_ && !scope_->isEmpty()) title += QStringLiteral(" · ") + *scope_;
  painter.drawText(QRect(spacing_, 0, width() - 2 * spacing_, kHeading), lead | Qt::AlignVCenter,
                   ToteTextTransformer::transform(title));
  QFont letter = heading;
  letter.setPixelSize(22);
  QFont name = heading;
  name.setPixelSize(12);
  name.setWeight(QFont::Normal);
  for (int i = 0; i < authors_.size(); ++i) {
    const QRect circle = circleRect(i);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circleColor(i));
    painter.drawEllipse(circle);
    painter.setPen(QColor::fromRgba(fixed_colors::kOnNotice));
    painter.setFont(letter);
    painter.drawText(circle, Qt::AlignCenter, ToteTextTransformer::transform(authors_.at(i).left(1)));
    painter.setFont(name);
    painter.setPen(ink);
    const QRect label(circle.center().x() - kStep / 2, circle.bottom() + 4, kStep, 30);
    painter.drawText(
        label, Qt::AlignHCenter | Qt::AlignTop,
        painter.fontMetrics().elidedText(ToteTextTransformer::transform(authors_.at(i)), Qt::ElideRight, kStep - 6));
  }
}

void AuthorCirclesSection::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < authors_.size(); ++i)
    if (circleRect(i).contains(event->position().toPoint())) emit authorChosen(authors_.at(i));
}

}  // namespace maralen
