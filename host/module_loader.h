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

// Path of the module inside the data folder beside the program.
QString modulePath(const QString& programDir);

struct LoadResult {
  std::unique_ptr<QLibrary> library;  // keep it for as long as the module runs
  AppEntry entry = nullptr;
  EventErrorHook eventError = nullptr;  // null when the module has none
  QString error;                        // set when entry is null
};

// Loads the module and resolves its entry. Destroying the library object
// does not unload the module.
LoadResult loadModule(const QString& path);

}  // namespace maralen::host
