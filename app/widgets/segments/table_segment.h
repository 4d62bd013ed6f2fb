#pragma once

#include "documents/segment_model.h"
#include "documents/table_segment_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace maralen {

class SettingsController;
class TableGrid;
class TableGridScroller;

// The view of a table segment: the best rows its data, HTML or markdown
// text give, as a bordered grid whose first row is the header, in the
// reader's colours, size and script. Wider tables scroll sideways. A
// segment without usable rows shows nothing and takes no space.
class TableSegment : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    Segment segment;
    // The reading settings; none follows the process's, when there are any.
    QPointer<SettingsController> settingsController;
    // Applied to each cell's text (the tote conversion).
    std::function<QString(const QString&)> textTransform;
    // The table's direction; none takes the surrounding view's.
    std::optional<Qt::LayoutDirection> textDirection;
    // The header without its fill (page snapshots, PDF).
    bool flatLayout = false;
  };

  explicit TableSegment(Inputs inputs, QWidget* parent = nullptr);
  ~TableSegment() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  // What is drawn, as decided from the inputs and settings.
  const TableGridLook& look() const { return look_; }

  static TableSettings settingsOf(const SettingsController* settings);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void attachSettings();
  void rebuild();

  Inputs inputs_;
  QPointer<SettingsController> settingsController_;
  QMetaObject::Connection settingsConnection_;
  QMetaObject::Connection lookConnection_;
  TableGridLook look_;
  TableGridScroller* scroll_ = nullptr;
  TableGrid* grid_ = nullptr;
};

}  // namespace maralen
