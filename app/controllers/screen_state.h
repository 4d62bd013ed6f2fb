#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "utils/async.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// One message a screen's state asks its view to show as a snack bar. The
// view decides how it looks; the state says what and how urgent.
struct ScreenNotice {
  enum class Kind { Info, Success, Warning, Error };
  Kind kind = Kind::Info;
  QString text;
  // How long it stays; none takes the view's default for the kind. A notice
  // with an action stays until used or dismissed unless a duration is given.
  std::optional<qint64> durationMs;
  QString actionLabel;
  std::function<void()> action;
  // A plain bar of a colour the screen fixes (a named theme constant), in
  // place of the kind's own.
  std::optional<QColor> background;

  bool hasAction() const { return bool(action); }

  // A service's failure text as a screen shows it: the download's retry
  // message names its count with a Chinese counter word inside a Kazakh
  // sentence; the user reads the Kazakh one ("рет", in the sentence's tote
  // script). Anything else stays as it is.
  static QString shownFailure(const QString& failure);
};

// The base of every screen's state: the data, decisions and texts of one
// open screen, without a widget. It owns the work it starts: each piece of
// work holds a lifetime and returns at its next step once the state is
// disposed or gone; `settled()` completes when none is left (tests wait on
// it). Changes are announced by the derived class's own typed signals;
// messages go out as notices, which belong to this state alone, so a view
// shows only its own state's notices.
class ScreenState : public QObject {
  Q_OBJECT
 public:
  // True while the state lives and has not been disposed. Copy it into a
  // coroutine and test it after every co_await before touching the state.
  class Lifetime {
   public:
    Lifetime() = default;
    explicit operator bool() const { return state_ && !state_->disposed_; }

   private:
    friend class ScreenState;
    explicit Lifetime(ScreenState* state) : state_(state) {}
    QPointer<ScreenState> state_;
  };

  explicit ScreenState(QObject* parent = nullptr);
  ~ScreenState() override;

  // Ends the state: `onDispose` runs once, the owned work stops at its next
  // step, and no further notice or change goes out. Safe to call twice.
  void dispose();
  bool isDisposed() const { return disposed_; }
  Lifetime lifetime() { return Lifetime(this); }

  // Starts work the state owns; its failure is reported under `name`. The
  // task should hold a Lifetime and return once it turns false.
  void run(QCoro::Task<void> task, const QString& name);
  // Owned work still running.
  int pendingWork() const { return work_->pending; }
  // Completes once no owned work is running (at once when none is).
  QCoro::Task<void> settled();

  // Every notice posted so far, oldest first.
  const QList<ScreenNotice>& notices() const { return notices_; }

 signals:
  void noticePosted(const maralen::ScreenNotice& notice);

 protected:
  // Shows `notice` unless the state is disposed.
  void post(ScreenNotice notice);
  void postInfo(const QString& text, std::optional<qint64> durationMs = std::nullopt);
  void postSuccess(const QString& text, std::optional<qint64> durationMs = std::nullopt);
  void postError(const QString& text, std::optional<qint64> durationMs = std::nullopt);
  // Stops the derived state's timers, watchers and listeners.
  virtual void onDispose() {}

 private:
  struct Work {
    int pending = 0;
    // Awaited by settled() while work runs.
    std::optional<Completion<void>> idle;
    void finishOne();
    void release();
  };
  static QCoro::Task<void> track(std::shared_ptr<Work> work, QCoro::Task<void> task);

  bool disposed_ = false;
  // Shared with the running work, which may outlive the state.
  std::shared_ptr<Work> work_ = std::make_shared<Work>();
  QList<ScreenNotice> notices_;
};

}  // namespace maralen
