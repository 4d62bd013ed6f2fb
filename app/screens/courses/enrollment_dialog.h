#pragma once

#include "controllers/courses/course_detail_state.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;

namespace maralen {

// The enrolment dialog of the course page: the course, the password field
// (or the question), the enrolment window and the approval note. Confirming
// closes it first and hands the field's text on; cancelling, Escape and a
// click beside it send nothing.
class EnrollmentDialog final : public QDialog {
  Q_OBJECT
 public:
  EnrollmentDialog(const EnrollmentDialogContent& content, QWidget* parent);

  QLineEdit* passwordField() const { return password_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  QWidget* windowBox() const { return windowBox_; }
  QWidget* approvalBox() const { return approvalBox_; }
  // Every text shown, top to bottom, before any script conversion.
  QStringList texts() const;

 signals:
  void confirmed(const QString& fieldText);

 private:
  QLineEdit* password_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* windowBox_ = nullptr;
  QWidget* approvalBox_ = nullptr;
};

}  // namespace maralen
