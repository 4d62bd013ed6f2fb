#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace maralen {

class HomePageState;
class SettingsController;
class ToteText;

// The home's rows as plain lines while the home's own views are being
// built: each row that holds something shows its name and its items'
// titles, as the home state has them now. It follows the state's changes,
// rebuilt at most once per turn of the event loop.
class HomeRowsList final : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString key;
    QString name;
    QStringList titles;
  };

  HomeRowsList(HomePageState* state, SettingsController* settings, QWidget* parent = nullptr);

  // The rows shown, in order (the state's rows that are not empty).
  const QList<Row>& rows() const { return rows_; }
  // The rows of a state as the list shows them.
  static QList<Row> rowsOf(const HomePageState& state);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();

  QPointer<HomePageState> state_;
  QPointer<SettingsController> settings_;
  QVBoxLayout* column_;
  QList<Row> rows_;
  bool rebuildPending_ = false;
};

}  // namespace maralen
