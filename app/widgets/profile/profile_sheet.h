#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "widgets/profile/profile_icons.h"

namespace maralen {

class ModelListView;
class ProfileSheetListModel;
class ProfileSheetRowDelegate;
class ToteText;

// A sheet of the profile over the window, from its bottom edge: a scrim
// around it, a panel with rounded top corners holding a grab handle, a
// title with its mark, and the sheet's list. It opens at 84 % of the
// window's height; dragging the handle moves it between 45 % and 95 %, and
// dragging it well below that, a click on the scrim or Escape closes it.
// The list's taps (and Enter and Delete on the keyboard's card) are handed
// on as signals: a card's open and its remove.
class ProfileSheet final : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kOpenFraction = 0.84;
  static constexpr double kMinFraction = 0.45;
  static constexpr double kMaxFraction = 0.95;
  // Let go this far below the least height, the sheet closes.
  static constexpr double kCloseBelowFraction = 0.35;
  static constexpr int kHandleArea = 28;

  // Takes over `model`, which holds the sheet's own copies.
  ProfileSheet(ProfileSheetListModel* model, ProfileIcon mark, QColor markColor, QWidget* context);
  ~ProfileSheet() override;

  ProfileSheetListModel* model() const { return model_; }
  ModelListView* list() const { return list_; }
  ToteText* titleView() const { return title_; }
  QWidget* panel() const { return panel_; }
  double heightFraction() const { return fraction_; }
  void setHeightFraction(double fraction);
  bool isClosed() const { return closed_; }

  // Readies, in short turns of the event loop a while after `owner` shows,
  // what a sheet's first opening would otherwise meet cold: the faces of
  // its title, rows and marks at their sizes, in the chosen script. Once
  // per script in a process.
  static void prepareFacesSoon(QObject* owner);

  // Shows it over the window; completes once it closed.
  QCoro::Task<void> showAndWait();
  // Closes it, once.
  void dismiss();
  // The title follows the model's count.
  void refreshTitle();

 signals:
  void openRequested(int row);
  void removeRequested(int row);
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  ProfileSheetListModel* model_;
  ProfileSheetRowDelegate* delegate_;
  QPointer<QWidget> window_;
  QPointer<QWidget> focusBefore_;
  QWidget* panel_;
  ToteText* title_;
  ModelListView* list_ = nullptr;
  double fraction_ = kOpenFraction;
  bool closed_ = false;
  // A drag of the handle: where it started and the height then.
  std::optional<int> dragStartY_;
  double dragStartFraction_ = kOpenFraction;
};

}  // namespace maralen
