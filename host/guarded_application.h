#pragma once

#include "module_loader.h"

#include <QApplication>

namespace maralen::host {

// The program's application object. An error that escapes an event
// handler (a view that fails while it is built, laid out or painted) is
// caught here, before it can unwind the toolkit, and handed to the
// application module; the event counts as not handled and the program goes
// on.
class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  ~GuardedApplication() override;

  void setEventErrorHook(EventErrorHook hook) { hook_ = hook; }
  // Every event delivered from now on goes past the observer, until
  // finishDispatchObserver() ends it.
  void setDispatchObserver(DispatchObserver observer) { observer_ = observer; }
  void finishDispatchObserver();
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  bool deliver(QObject* receiver, QEvent* event);

  EventErrorHook hook_ = nullptr;
  DispatchObserver observer_;
};

}  // namespace maralen::host
