/*
 * Draws each lesson comment in two layers: a rounded card painted directly, then a stamp widget
 * that fill() loads with the row's data. fill() starts by emptying the stamp, so one stamp can be
 * filled again for another row. hitRegion() finds the like button by the object name fill() gives
 * it and takes its place from the stamp's layout, so the clickable area follows the content;
 * keyRegion() names the same region for the keyboard.
 */
#include "widgets/courses/lesson_comment_delegate.h"

#include "controllers/courses/lesson_comment_list_model.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/discovery_colors.h"
#include "widgets/material_glyph.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace maralen {
namespace {

TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// The layout goes first, since a widget accepts a new one only when it has none. Only direct
// children are listed: each deletes its own children, and a recursive list would delete those
// twice.
void clearStamp(QWidget* stamp) {
  delete stamp->layout();
  qDeleteAll(stamp->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// The round avatar with its letter.
class Avatar final : public QWidget {
 public:
  Avatar(const QString& letter, QWidget* parent) : QWidget(parent) {
    setFixedSize(40, 40);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new ToteText(letter, this);
    text->setObjectName(QStringLiteral("LessonCommentLetter"));
    TextStyle style = AppTheme::current().textTheme.titleMedium;
    style.fontWeight = 700;
    text->setTextStyle(inked(style, QColor::fromRgba(course_colors::kOnBrand)));
    text->setTextAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(course_colors::kBrandGreen));
    painter.drawEllipse(QRectF(rect()));
  }
};

}  // namespace

LessonCommentDelegate::LessonCommentDelegate(const LessonCommentListModel* model) : model_(model) {}

void LessonCommentDelegate::fill(QWidget* stamp, const QModelIndex& index) const {
  clearStamp(stamp);
  const AppTheme& theme = AppTheme::current();
  const bool liked = index.data(LessonCommentListModel::LikedRole).toBool();
  // An invalid count leaves the heart alone in its row, while a valid 0 is shown as a number.
  const QVariant count = index.data(LessonCommentListModel::LikeCountRole);
  const QColor red = QColor::fromRgba(course_colors::kRed);
  const QColor grey = theme.inks.secondary;

  auto* column = new QVBoxLayout(stamp);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->addWidget(new Avatar(index.data(LessonCommentListModel::LetterRole).toString(), stamp), 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new ToteText(index.data(LessonCommentListModel::NameRole).toString(), stamp);
  name->setObjectName(QStringLiteral("LessonCommentName"));
  TextStyle nameStyle = theme.textTheme.titleSmall;
  nameStyle.fontWeight = 700;
  name->setTextStyle(inked(nameStyle, theme.inks.ink));
  // A long name is cut with an ellipsis, so the header keeps one line of name above the age.
  name->setMaxLines(1);
  name->setOverflow(TextOverflow::Ellipsis);
  name->setTextAlignment(Qt::AlignLeading);
  names->addWidget(name);
  auto* age = new ToteText(index.data(LessonCommentListModel::AgeRole).toString(), stamp);
  age->setObjectName(QStringLiteral("LessonCommentAge"));
  age->setTextStyle(inked(theme.textTheme.bodySmall, grey));
  age->setTextAlignment(Qt::AlignLeading);
  names->addWidget(age);
  head->addLayout(names, 1);

  auto* like = new QWidget(stamp);
  // hitRegion() looks this name up; change it in both places, or clicks on the heart are no longer
  // recognised.
  like->setObjectName(QStringLiteral("LessonCommentLike"));
  auto* likeRow = new QHBoxLayout(like);
  likeRow->setContentsMargins(6, 4, 6, 4);
  likeRow->setSpacing(4);
  likeRow->addWidget(new MaterialGlyphView(liked ? MaterialGlyph::Favorite : MaterialGlyph::FavoriteBorder, 22,
                                           liked ? red : grey, like));
  if (count.isValid()) {
    auto* number = new ToteText(QString::number(count.toLongLong()), like);
    number->setObjectName(QStringLiteral("LessonCommentLikeCount"));
    number->setTextStyle(inked(theme.textTheme.bodyMedium, liked ? red : grey));
    likeRow->addWidget(number);
  }
  head->addWidget(like, 0, Qt::AlignTop);
  column->addLayout(head);

  auto* text = new ToteText(index.data(LessonCommentListModel::ContentRole).toString(), stamp);
  text->setObjectName(QStringLiteral("LessonCommentText"));
  TextStyle body = theme.textTheme.bodyMedium;
  body.lineHeight = 1.6;
  text->setTextStyle(inked(body, theme.inks.ink));
  text->setTextAlignment(Qt::AlignLeading);
  column->addWidget(text);
}

void LessonCommentDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& context) const {
  // The card under the stamped row.
  const bool dark = context.view ? DiscoveryColors::isDarkFor(context.view) : false;
  // save() and restore() keep the pen, brush and antialiasing set here from leaking into the
  // stamped content.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = course_colors::commentCard(dark);
  painter.setPen(QPen(DiscoveryColors(dark).edge(), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(context.rect).adjusted(0.5, 0.5, -0.5, -0.5), rowRadius(), rowRadius());
  painter.restore();
  StampedRowDelegate::paint(painter, index, context);
}

int LessonCommentDelegate::hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const {
  const QRect box = contentRect(index, context);
  // Asks for the row at the width of its content box, because the like button's place depends on
  // that width.
  QWidget* stamp = rowView(index, box.width());
  const QWidget* like = stamp ? stamp->findChild<QWidget*>(QStringLiteral("LessonCommentLike")) : nullptr;
  if (!like) return 0;
  // mapTo() gives the place inside the stamp, and the box's corner shifts it into the coordinates
  // of the point. With the box at (16, 200) and the button at (300, 14) the area starts at (316,
  // 214); the next line widens it by 6 on every side, so a press at (311, 210) still counts.
  const QRect area(like->mapTo(stamp, QPoint()) + box.topLeft(), like->size());
  return area.adjusted(-6, -6, 6, 6).contains(point) ? kLikeRegion : 0;
}

// The index is not consulted: on each row the keyboard's target is the like button.
int LessonCommentDelegate::keyRegion(const QModelIndex&) const {
  return kLikeRegion;
}

}  // namespace maralen
