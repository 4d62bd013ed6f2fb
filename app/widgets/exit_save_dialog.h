#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace maralen {

class SettingsController;

// The question an editor asks before leaving with unsaved changes.
enum class ExitSaveChoice { Save, Discard, Cancel };

struct ExitSaveQuestion {
  // Names the dialog "<prefix>ExitSaveDialog", its texts and its buttons
  // ("<prefix>ExitCancel", "<prefix>ExitDiscard", "<prefix>ExitSave").
  QString objectPrefix;
  QString body;
  // Enter answers "Сақтау".
  bool saveIsDefault = false;
};

// A modal dialog over `host` with "Бас тарту", "Сақтамай шығу" and "Сақтау";
// closing it any other way answers Cancel.
QCoro::Task<ExitSaveChoice> askExitSave(QWidget* host, SettingsController* settings, ExitSaveQuestion question);

}  // namespace maralen
