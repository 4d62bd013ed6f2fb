#pragma once

#include <QWidget>

#include <vector>

namespace maralen {

// Views in a row that wraps onto further lines, with the same spacing in
// both directions; from the leading edge in either direction of text. A
// hidden view takes no room; call relayout() after showing or hiding one.
class WrapRow final : public QWidget {
  Q_OBJECT
 public:
  explicit WrapRow(int spacing, QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  const std::vector<QWidget*>& items() const { return items_; }
  // Places the views again and asks the parent for room.
  void relayout();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int arrange(int width, bool apply) const;

  int spacing_;
  std::vector<QWidget*> items_;
};

}  // namespace maralen
