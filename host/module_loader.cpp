/*
 * Finds the application module's file, maps it and hands its functions to the host. ModulePreload
 * may load the same path earlier on a thread; the host calls wait(), then loadModule(), and only
 * then destroys the preload, so the module stays mapped throughout. loadModule() reports a failure
 * through a null entry and an error text.
 */
#include "module_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace maralen::host {

QString modulePath(const QString& programDir) {
#if defined(Q_OS_WIN)
  const QString fileName = QStringLiteral("app.dll");
#elif defined(Q_OS_MACOS)
  const QString fileName = QStringLiteral("libapp.dylib");
#else
  const QString fileName = QStringLiteral("libapp.so");
#endif
  return QDir(programDir).filePath(QStringLiteral("data/") + fileName);
}

QString programDirBeforeApplication() {
#if defined(Q_OS_LINUX)
  // As the application object itself finds it.
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
#else
  return QString();
#endif
}

LoadResult loadModule(const QString& path) {
  LoadResult result;
  if (!QFileInfo::exists(path)) {
    result.error = QStringLiteral("cannot load the application module %1: the file does not exist").arg(path);
    return result;
  }
  auto library = std::make_unique<QLibrary>(path);
  if (!library->load()) {
    result.error = QStringLiteral("cannot load the application module %1: %2").arg(path, library->errorString());
    return result;
  }
  result.entry = reinterpret_cast<AppEntry>(library->resolve(kEntrySymbol));
  if (!result.entry) {
    result.error = QStringLiteral("cannot load the application module %1: it has no entry %2")
                       .arg(path, QString::fromLatin1(kEntrySymbol));
    library->unload();
    return result;
  }
  result.eventError = reinterpret_cast<EventErrorHook>(library->resolve(kEventErrorSymbol));
  auto source = reinterpret_cast<DispatchObserverSource>(library->resolve(kDispatchObserverSymbol));
  result.dispatch.enter = reinterpret_cast<DispatchEnter>(library->resolve(kDispatchEnterSymbol));
  result.dispatch.leave = reinterpret_cast<DispatchLeave>(library->resolve(kDispatchLeaveSymbol));
  result.dispatch.finish = reinterpret_cast<DispatchFinish>(library->resolve(kDispatchFinishSymbol));
  // The observer is offered whole or not at all: with one of the three functions missing,
  // dispatchObserver stays null, so a host that tests only that pointer never reaches a null call.
  if (result.dispatch.enter && result.dispatch.leave && result.dispatch.finish) result.dispatchObserver = source;
  result.library = std::move(library);
  return result;
}

ModulePreload::ModulePreload(const QString& path) : library_(path) {
  // Started in the body, not in the initializer list: loaded_ is declared after thread_, so its
  // initial false could otherwise overwrite the thread's result.
  thread_ = std::thread([this] { loaded_ = library_.load(); });
}

ModulePreload::~ModulePreload() {
  wait();
  // A load counts once per load(): this gives back only the preload's own.
  if (loaded_) library_.unload();
}

void ModulePreload::wait() {
  // After the first join joinable() is false, so the destructor can wait again.
  if (thread_.joinable()) thread_.join();
}

}  // namespace maralen::host
