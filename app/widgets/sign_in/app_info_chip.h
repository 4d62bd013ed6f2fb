#pragma once

#include <QColor>
#include <QWidget>

namespace maralen {

enum class AppIcon;

// A small pill of an icon and a short label, in one colour on a translucent
// white fill; the label follows the script setting.
class AppInfoChip final : public QWidget {
  Q_OBJECT
 public:
  // An invalid colour takes the accent.
  AppInfoChip(AppIcon icon, const QString& label, QColor color = QColor(), QWidget* parent = nullptr);

  QString label() const { return label_; }
  QString shownLabel() const { return shown_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  QFont labelFont() const;

  AppIcon icon_;
  QString label_;
  QString shown_;
  QColor color_;
};

}  // namespace maralen
