/*
 * Builds a small dialog with a heading, one line of text and a close button, all laid out in the
 * constructor. Callers go through the static open(), which shows it window-modal and returns at
 * once. The dialog deletes itself when it closes.
 */
#include "widgets/profile/profile_stand_in_sheet.h"

#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

ProfileStandInSheet::ProfileStandInSheet(const QString& title, QWidget* parent) : QDialog(parent), title_(title) {
  setObjectName(QStringLiteral("ProfileStandInSheet"));
  // The pointer open() returns is dead once the sheet has closed; a caller that keeps it needs a
  // guarded pointer such as QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ToteTextTransformer::transform(title));
  DialogBackdrop::dress(this);
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  auto* heading = new ToteText(title, this);
  TextStyle headingStyle = theme.textTheme.titleLarge;
  headingStyle.fontWeight = 700;
  headingStyle.color = theme.inks.ink.rgba();
  heading->setTextStyle(headingStyle);
  column->addWidget(heading);
  auto* line = new ToteText(QStringLiteral("Бұл тізім жақында осында ашылады"), this);
  TextStyle lineStyle = theme.textTheme.bodyMedium;
  lineStyle.color = theme.inks.secondary.rgba();
  line->setTextStyle(lineStyle);
  column->addWidget(line);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Жабу")), this);
  close->setObjectName(QStringLiteral("ProfileStandInSheetClose"));
  setButtonKind(close, ButtonKind::Text);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  column->addLayout(buttons);
  setMinimumWidth(360);
}

ProfileStandInSheet* ProfileStandInSheet::open(const QString& title, QWidget* parent) {
  auto* sheet = new ProfileStandInSheet(title, parent);
  // Named with its class because the static open() above hides the base's method; this one shows
  // the dialog without running an event loop of its own.
  sheet->QDialog::open();
  return sheet;
}

}  // namespace maralen
