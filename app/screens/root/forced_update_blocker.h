#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace maralen {

// While an update is forced, the layer over the root screen's page frame
// that takes every input meant for it: pointer presses and moves, the
// wheel, keys (Tab and Space included) and the shortcuts of the views
// beneath. Focus that lands beneath comes back here; Tab from here goes to
// the one thing above (the update card), through `focusAbove`.
class ForcedUpdateBlocker final : public QWidget {
  Q_OBJECT
 public:
  ForcedUpdateBlocker(QWidget* frame, QWidget* parent);
  ~ForcedUpdateBlocker() override;

  // Shows the layer over the frame and starts refusing input; off hides it.
  void setBlocking(bool blocking);
  bool isBlocking() const { return blocking_; }
  void setFocusAbove(std::function<void()> focusAbove) { focusAbove_ = std::move(focusAbove); }
  // Input refused so far (tests read it).
  int refused() const { return refused_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  bool isBeneath(QObject* object) const;
  void onFocusChanged(QWidget* old, QWidget* now);

  QPointer<QWidget> frame_;
  std::function<void()> focusAbove_;
  bool blocking_ = false;
  int refused_ = 0;
  QMetaObject::Connection focusWatch_;
};

// The dark veil of a forced update: black at 45 % over the whole screen,
// taking no input itself.
class ForcedUpdateVeil final : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kOpacity = 0.45;
  explicit ForcedUpdateVeil(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace maralen
