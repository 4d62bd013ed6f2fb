#pragma once

#include <QDialog>
#include <QString>

namespace maralen {

// A sheet of the profile whose list is not there yet: its title, a line
// saying so and a way back.
class ProfileStandInSheet final : public QDialog {
  Q_OBJECT
 public:
  ProfileStandInSheet(const QString& title, QWidget* parent);

  const QString& title() const { return title_; }

  // Opens one over the window of `parent`, without waiting for it.
  static ProfileStandInSheet* open(const QString& title, QWidget* parent);

 private:
  QString title_;
};

}  // namespace maralen
