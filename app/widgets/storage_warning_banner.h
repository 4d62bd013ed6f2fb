#pragma once

#include <QWidget>

namespace maralen {

class ToteText;

// Lays an amber strip saying that the device limits storage over the top
// edge of its child while the storage notice is raised; otherwise shows
// only the child.
class StorageWarningBanner final : public QWidget {
  Q_OBJECT
 public:
  explicit StorageWarningBanner(QWidget* child, QWidget* parent = nullptr);

  // The view it wraps; it may be given after construction, once.
  void setChild(QWidget* child);

  static const QString& text();  // "Құрылғы storage рұқсаты шектеулі"

  bool isStripShown() const;
  // Null until the notice is first raised.
  QWidget* strip() const { return strip_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(bool limited);
  void makeStrip();
  void placeStrip();

  QWidget* child_ = nullptr;
  QWidget* strip_ = nullptr;
};

}  // namespace maralen
