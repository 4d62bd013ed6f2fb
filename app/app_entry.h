#pragma once

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>

class QEvent;
class QObject;
class QWidget;

namespace maralen {

// The application's start-up sequence, run into the program's window under
// one guard: any failure of it goes to the crash handler, and a failure
// before the root view stops the start there.
class AppEntry {
 public:
  struct Options {
    // A build for end-to-end tests may point the servers at the fake
    // service on loopback (the primary over HTTPS); any other address is
    // checked as in a release.
    bool acceptLoopbackPrimary = false;
    // End-to-end tests only: "view-error" makes a view of the first frame
    // fail while it paints; "image-404" has a picture of the primary server
    // answer 404 before the root view is shown; "ui-stall" keeps the UI
    // thread busy for 200 ms in a timer named "testStall" a second after the
    // root view is shown, once the start-up's own work has settled.
    QString fault;
    // End-to-end tests and the slow demo only: a start without the built-in
    // offline content, so a home whose server is slow has nothing to show.
    bool withoutBuiltInOfflineContent = false;
  };

  AppEntry() = delete;

  // Runs the synchronous steps and starts the rest; returns at once.
  static void start(QWidget* window, Options options);

  // The steps in order, up to the root view and the jobs after its first
  // frame.
  static QCoro::Task<void> runSequence(QPointer<QWidget> window, Options options);

  // The server-address check of the start-up.
  static void checkServerAddresses(const Options& options);

  // The application's event guard hands errors that escaped a view here.
  static void handleEventError(QObject* receiver, QEvent* event, std::exception_ptr error);
  // "Paint to HomePage 'name'".
  static QString describeEvent(QObject* receiver, QEvent* event);

  // At the end of the run, once the views are gone and while the context
  // still lives: ends the waits and requests still under way and lets their
  // work run to its end, so that nothing is left suspended.
  static void windDown();

  // Shown in the window when start-up stopped before the root view.
  static const QString& failureNotice();

 private:
  static QCoro::Task<void> runGuarded(QPointer<QWidget> window, Options options);
  static QCoro::Task<void> startJobsAfterFirstFrame(QPointer<QWidget> window);
};

}  // namespace maralen
