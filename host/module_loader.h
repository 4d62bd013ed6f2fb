#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <thread>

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
// The folder of the running program, asked of the system before there is an
// application object to ask; empty where the system does not say.
QString programDirBeforeApplication();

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

// Maps the module and its libraries on a thread of its own, so that the
// program can do other start-up work meanwhile: most of loading is the
// dynamic linker binding symbols. It holds the module until it is destroyed;
// loadModule() on the same path then finds it in place and reports any
// failure itself, as it would without the preload (which reports nothing).
class ModulePreload {
 public:
  explicit ModulePreload(const QString& path);
  // Waits for the thread, then lets go of the preload's hold on the module.
  ~ModulePreload();
  ModulePreload(const ModulePreload&) = delete;
  ModulePreload& operator=(const ModulePreload&) = delete;

  // Returns once the thread has ended.
  void wait();

 private:
  QLibrary library_;
  std::thread thread_;
  bool loaded_ = false;
};

}  // namespace maralen::host
