#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace maralen {

class SettingsController;
class ToteText;

// The root screen while the catalogue screens are being built: the product
// name, what the application is for, and the switch between the Cyrillic
// and the tote script.
class HomePage final : public QWidget {
  Q_OBJECT
 public:
  // `settings` null: the process's controller.
  explicit HomePage(SettingsController* settings = nullptr, QWidget* parent = nullptr);

  static const QString& tagline();
  // The switch's label for the script shown now.
  static QString scriptSwitchText(bool toteOn);

  QPushButton* scriptSwitch() const { return scriptSwitch_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QPointer<SettingsController> settings_;
  ToteText* title_;
  ToteText* tagline_;
  QPushButton* scriptSwitch_;
};

}  // namespace maralen
