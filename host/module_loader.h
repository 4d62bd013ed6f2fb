#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class QEvent;
class QObject;
class QWidget;

namespace maralen::host {

// The application module's entry: the UTF-8 arguments after the program name
// and the window to fill. Answers 0 once the application has started.
using AppEntry = int (*)(int argc, const char* const* argv, QWidget* window);

inline constexpr const char* kEntrySymbol = "maralenAppMain";

// Optional: where the program's event guard hands an error that escaped an
// event handler. Never throws.
using EventErrorHook = void (*)(QObject* receiver, QEvent* event, const std::exception_ptr* error);

inline constexpr const char* kEventErrorSymbol = "maralenAppEventError";

// Optional: an observer of every event the program delivers (the stall
// report). The source answers null when the module wants none; then
// delivery goes unobserved and costs nothing more.
using DispatchObserverSource = void* (*)();
using DispatchEnter = void (*)(void* observer, QObject* receiver, QEvent* event);
using DispatchLeave = void (*)(void* observer);
// Ends the observer and frees it.
using DispatchFinish = void (*)(void* observer);

inline constexpr const char* kDispatchObserverSymbol = "maralenAppDispatchObserver";
inline constexpr const char* kDispatchEnterSymbol = "maralenAppDispatchEnter";
inline constexpr const char* kDispatchLeaveSymbol = "maralenAppDispatchLeave";
inline constexpr const char* kDispatchFinishSymbol = "maralenAppDispatchFinish";

struct DispatchObserver {
  void* self = nullptr;
  DispatchEnter enter = nullptr;
  DispatchLeave leave = nullptr;
  DispatchFinish finish = nullptr;
};

// Path of the module inside the data folder beside the program.
QString modulePath(const QString& programDir);

struct LoadResult {
  std::unique_ptr<QLibrary> library;  // keep it for as long as the module runs
  AppEntry entry = nullptr;
  EventErrorHook eventError = nullptr;                // null when the module has none
  DispatchObserverSource dispatchObserver = nullptr;  // null unless all four symbols are there
  DispatchObserver dispatch;                          // its functions; self stays null
  QString error;                                      // set when entry is null
};

// Loads the module and resolves its entry. Destroying the library object
// does not unload the module.
LoadResult loadModule(const QString& path);

}  // namespace maralen::host
