#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace maralen {

class BookSummaryShelf;
class BookSummaryShelfState;
class DiscoveryScriptToggle;
class HomePageState;
class HomeRowsList;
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
  // The ways into the sign-in screens and the reading settings.
  QPushButton* loginButton() const { return loginButton_; }
  QPushButton* registerButton() const { return registerButton_; }
  QPushButton* settingsButton() const { return settingsButton_; }
  QPushButton* bookshelfButton() const { return bookshelfButton_; }
  // Opens the demo book in the reader.
  QPushButton* demoBookButton() const { return demoBookButton_; }
  static const QString kDemoBookId;  // "demo-abai"
  DiscoveryScriptToggle* scriptToggle() const { return scriptToggle_; }
  // The book-summary shelf, hidden while empty; the program fills it once
  // the window is up.
  BookSummaryShelf* bookSummaryShelf() const { return bookSummaryShelf_; }
  BookSummaryShelfState* bookSummaries() const { return bookSummaries_; }
  void refreshBookSummaries();
  // The home's state and its rows as plain lines; the program starts the
  // home once the window is up.
  HomePageState* homeState() const { return homeState_; }
  HomeRowsList* rowsList() const { return rowsList_; }
  void startHome();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  void placeScriptToggle();

  QPointer<SettingsController> settings_;
  ToteText* title_;
  ToteText* tagline_;
  QPushButton* scriptSwitch_;
  QPushButton* loginButton_;
  QPushButton* registerButton_;
  QPushButton* settingsButton_;
  QPushButton* bookshelfButton_;
  QPushButton* demoBookButton_;
  DiscoveryScriptToggle* scriptToggle_;
  BookSummaryShelfState* bookSummaries_;
  BookSummaryShelf* bookSummaryShelf_;
  HomePageState* homeState_;
  HomeRowsList* rowsList_;
};

}  // namespace maralen
