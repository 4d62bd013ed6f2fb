/*
 * Builds the course page's enrolment dialog from an EnrollmentDialogContent and reports the
 * confirmed text through a signal. The constructor lays out one column from top to bottom, and the
 * content's flags decide which optional parts are made. Parts that are left out keep their member
 * pointers null, and the later code tests password_ for that. The two anonymous helpers supply a
 * coloured text style and the tinted note box shared by the enrolment window and the approval
 * note.
 */
#include "screens/courses/enrollment_dialog.h"

#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/style_sheets.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/material_glyph.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

// The style comes in by value, so the colour goes on a copy and the theme's own style stays as it
// was.
TextStyle inked(TextStyle style, QRgb color) {
  style.color = color;
  return style;
}

// A tinted box headed by an icon and a first line.
QWidget* noteBox(MaterialGlyph glyph, QRgb color, const QStringList& lines, QWidget* parent) {
  // Icon, border, fill and first line derive from the one colour; the fill takes it at 10% opacity
  // and the edge at 35%.
  const AppTheme& theme = AppTheme::current();
  auto* box = new QWidget(parent);
  // Asks Qt to draw the style sheet's background on this plain QWidget.
  box->setAttribute(Qt::WA_StyledBackground);
  QColor fill = QColor::fromRgba(color);
  fill.setAlphaF(0.10);
  QColor edge = QColor::fromRgba(color);
  edge.setAlphaF(0.35);
  // The style sheet's selector matches on this property, which keeps the border and fill off the
  // icon and texts inside. It is set before the sheet because Qt does not restyle a widget when a
  // dynamic property changes later.
  box->setProperty("noteBox", true);
  box->setStyleSheet(style_sheets::roundedBox(QStringLiteral("QWidget[noteBox=\"true\"]"), fill, edge, 12));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new MaterialGlyphView(glyph, 20, QColor::fromRgba(color), box), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  for (int i = 0; i < lines.size(); ++i) {
    auto* text = new ToteText(lines[i], box);
    TextStyle style = i == 0 && lines.size() > 1 ? theme.textTheme.titleSmall : theme.textTheme.bodyMedium;
    text->setTextStyle(inked(style, i == 0 ? color : theme.inks.ink.rgba()));
    column->addWidget(text);
  }
  row->addLayout(column, 1);
  return box;
}

}  // namespace

EnrollmentDialog::EnrollmentDialog(const EnrollmentDialogContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EnrollmentDialog"));
  // Plain Qt texts (window title, placeholder, button labels) are run through the transformer
  // here, while ToteText is handed the raw string.
  setWindowTitle(ToteTextTransformer::transform(content.title));
  setMinimumWidth(420);
  // The page's direction: the dialog reads as its surroundings do.
  if (parent) setLayoutDirection(parent->layoutDirection());
  DialogBackdrop::dress(this);
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(14);
  auto* title = new ToteText(content.title, this);
  title->setObjectName(QStringLiteral("EnrollmentDialogTitle"));
  title->setTextStyle(inked(theme.textTheme.titleLarge, theme.inks.ink.rgba()));
  column->addWidget(title);
  auto* lead = new ToteText(content.lead, this);
  lead->setTextStyle(inked(theme.textTheme.bodyLarge, theme.inks.ink.rgba()));
  column->addWidget(lead);
  // Either the password field or the question is built. Without the field password_ stays null,
  // which the confirm handler and the focus call below check.
  if (content.showsPassword) {
    auto* label = new ToteText(QStringLiteral("Тіркелу құпиясөзі"), this);
    label->setTextStyle(inked(theme.textTheme.labelLarge, theme.inks.secondary.rgba()));
    column->addWidget(label);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("EnrollmentPasswordField"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(ToteTextTransformer::transform(QStringLiteral("Тіркелу құпиясөзін енгізіңіз")));
    password_->addAction(QIcon(QPixmap::fromImage([] {
                           // A new QImage holds uninitialised pixels, so it is cleared to
                           // transparent before the 30-pixel lock is painted on its 40 by 40 area.
                           QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
                           image.fill(Qt::transparent);
                           QPainter painter(&image);
                           material_glyphs::paint(painter, MaterialGlyph::Lock, QRectF(0, 0, 40, 40), 30,
                                                  AppTheme::current().inks.secondary);
                           return image;
                         }())),
                         QLineEdit::LeadingPosition);
    password_->setMinimumHeight(40);
    column->addWidget(password_);
    auto* caption = new ToteText(QStringLiteral("Бұл курс тіркелу құпиясөзін қажет етеді"), this);
    caption->setTextStyle(inked(theme.textTheme.bodySmall, course_colors::kCaptionOrange));
    column->addWidget(caption);
  } else {
    auto* question = new ToteText(content.question, this);
    question->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.ink.rgba()));
    column->addWidget(question);
  }
  if (!content.windowLines.isEmpty()) {
    // The heading goes in front of the content's lines: two window lines make a box of three
    // texts. With no window lines there is no box and windowBox() returns null.
    QStringList lines{QStringLiteral("Тіркелу мерзімі")};
    lines << content.windowLines;
    windowBox_ = noteBox(MaterialGlyph::Schedule, course_colors::kWindowBoxGreen, lines, this);
    windowBox_->setObjectName(QStringLiteral("EnrollmentWindowBox"));
    column->addWidget(windowBox_);
  }
  if (content.showsApproval) {
    approvalBox_ = noteBox(MaterialGlyph::Info, course_colors::kApprovalBoxBlue,
                           {QStringLiteral("Бұл курсқа кіру үшін әкімші растауы қажет")}, this);
    approvalBox_->setObjectName(QStringLiteral("EnrollmentApprovalBox"));
    column->addWidget(approvalBox_);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Болдырмау")), this);
  cancel_->setObjectName(QStringLiteral("EnrollmentCancel"));
  cancel_->setProperty("buttonKind", QStringLiteral("text"));
  confirm_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Тіркелуді растау")), this);
  confirm_->setObjectName(QStringLiteral("EnrollmentConfirm"));
  confirm_->setStyleSheet(style_sheets::compactButton(QColor::fromRgba(course_colors::kBrandGreen)));
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // The text is copied out before accept() closes the dialog. Without a password field an empty
    // string goes out with the signal.
    const QString text = password_ ? password_->text() : QString();
    accept();
    emit confirmed(text);
  });
  if (password_) password_->setFocus();
}

// The order is that of findChildren, which walks the children as they were created, so the
// constructor has to build its texts in the order they are shown. Button labels and the field's
// placeholder are not ToteText and do not appear in the list.
QStringList EnrollmentDialog::texts() const {
  QStringList out;
  for (const ToteText* text : findChildren<ToteText*>()) out << text->text();
  return out;
}

}  // namespace maralen
