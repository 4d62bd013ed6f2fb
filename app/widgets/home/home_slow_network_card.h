#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QLabel;

namespace maralen {

class HomePageState;
class SettingsController;
class Spinner;
class WrapRow;
class ToteText;

// The card the home shows under its tab strip while the network is too slow
// to bring any home data: the reload, and one more action. That is the
// network issue report when the regional offline default is on or the last
// refresh was not online (its labels are in the Arabic script already),
// else the offline preparation of the home and the bookshelf. Either shows a
// small spinner and is disabled while it runs. With the regional offline
// default on the card says so.
class HomeSlowNetworkCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kRadius = 12;
  static const QString kTitle;  // "Интернет баяу. Жүктеу ұзаққа созылып жатыр."
  static const QString kReloadLabel;   // "Қайта жүктеу"
  static const QString kChinaLabel;    // "Қытай IP: офлайн автоматты қосулы"
  static const QString kOfflineLabel;  // "Home + Bookshelf офлайн"
  static const QString kBusyLabel;     // "Дайындалуда..."
  static const QString kReportLabel;   // "قاتەلىك مالىمدەۋ"
  static const QString kSendingLabel;  // "جىبەرىلىۋاتىدۇ..."

  enum class Mode { Offline, Report };
  // The outlined button's choice for the home's present facts.
  static Mode modeFor(const HomePageState& state);

  // `settings` null: the process's controller.
  HomeSlowNetworkCard(HomePageState* state, SettingsController* settings, QWidget* parent = nullptr);

  ToteText* titleView() const { return title_; }
  ToteText* errorView() const { return error_; }
  ToteText* chinaView() const { return china_; }
  QPushButton* reloadButton() const { return reload_; }
  // The outlined button, in either mode.
  QPushButton* offlineButton() const { return offline_; }
  Mode mode() const { return mode_; }
  // The small spinner inside the outlined button while its work runs.
  QWidget* busySpinner() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void onOutlinedClicked();
  void placeSpinner();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPointer<HomePageState> state_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  ToteText* error_;
  ToteText* china_;
  QWidget* chinaRow_;
  QPushButton* reload_;
  QPushButton* offline_;
  Spinner* spinner_;
  WrapRow* actions_;
  Mode mode_ = Mode::Offline;
  bool busy_ = false;
};

}  // namespace maralen
