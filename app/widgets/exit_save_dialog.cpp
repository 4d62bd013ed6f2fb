/*
 * Builds the dialog, opens it without blocking and suspends the coroutine until an answer arrives.
 * Buttons, the finished signal and the dialog's destruction all complete copies of one Completion,
 * so every way out ends the wait. The handlers are connected before open(), and the settings are
 * read only while the dialog is being built, not after the wait.
 */
#include "widgets/exit_save_dialog.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

QCoro::Task<ExitSaveChoice> askExitSave(QWidget* host, SettingsController* settings, ExitSaveQuestion question) {
  const auto text = [settings](const QString& kazakh) { return ToteTextTransformer::transform(settings, kazakh); };
  const QString& prefix = question.objectPrefix;
  QPointer<QDialog> dialog = new QDialog(host);
  dialog->setObjectName(prefix + QStringLiteral("ExitSaveDialog"));
  // Closing deletes the dialog, so the handlers hold it through a QPointer rather than a bare
  // pointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(text(QStringLiteral("Өзгерістер сақталмады")));
  DialogBackdrop::dress(dialog, settings);
  const AppTheme& theme = AppTheme::forMode(settings ? settings->isDarkMode() : AppTheme::isDarkNow());
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(14);
  // The labels get the untransformed Kazakh together with the settings, whereas the window title
  // and the buttons get text already passed through text().
  auto* heading = new ToteText(QStringLiteral("Өзгерістер сақталмады"), dialog);
  heading->setObjectName(prefix + QStringLiteral("ExitSaveTitle"));
  heading->setSettings(settings);
  TextStyle headingStyle = theme.components.dialogTitle;
  headingStyle.color = theme.inks.ink.rgba();
  heading->setTextStyle(headingStyle);
  column->addWidget(heading);
  auto* body = new ToteText(question.body, dialog);
  body->setObjectName(prefix + QStringLiteral("ExitSaveText"));
  body->setSettings(settings);
  TextStyle bodyStyle = theme.components.dialogContent;
  bodyStyle.color = theme.inks.secondary.rgba();
  body->setTextStyle(bodyStyle);
  body->setSoftWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  Completion<ExitSaveChoice> answer(Resume::FromEventLoop);
  const struct {
    const char* name;
    QString label;
    ExitSaveChoice choice;
    ButtonKind kind;
  } choices[] = {{"ExitCancel", QStringLiteral("Бас тарту"), ExitSaveChoice::Cancel, ButtonKind::Text},
                 {"ExitDiscard", QStringLiteral("Сақтамай шығу"), ExitSaveChoice::Discard, ButtonKind::DangerText},
                 {"ExitSave", QStringLiteral("Сақтау"), ExitSaveChoice::Save, ButtonKind::Filled}};
  for (const auto& entry : choices) {
    auto* button = new QPushButton(text(entry.label), dialog);
    button->setObjectName(prefix + QString::fromLatin1(entry.name));
    setButtonKind(button, entry.kind);
    const ExitSaveChoice choice = entry.choice;
    QObject::connect(button, &QPushButton::clicked, dialog, [answer, choice, dialog]() mutable {
      // The choice goes in before close(), because closing emits finished, whose handler answers
      // Cancel.
      answer.complete(choice);
      if (dialog) dialog->close();
    });
    buttons->addWidget(button);
    // Without saveIsDefault no button is explicitly made the default.
    if (question.saveIsDefault && choice == ExitSaveChoice::Save) button->setDefault(true);
  }
  column->addLayout(buttons);
  // A host that is deleted takes its child dialog with it; this still ends the wait, with Cancel,
  // when finished was never emitted.
  QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(ExitSaveChoice::Cancel); });
  // Escape and the window's close button arrive here. After a button's click this runs too, behind
  // the answer already given.
  QObject::connect(dialog, &QDialog::finished, dialog, [answer]() mutable { answer.complete(ExitSaveChoice::Cancel); });
  dialog->open();
  const Completion<ExitSaveChoice> waiting = answer;
  co_return co_await waiting;
}

}  // namespace maralen
