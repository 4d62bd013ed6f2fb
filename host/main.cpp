#include "guarded_application.h"
#include "module_loader.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // The module is mapped while the application object comes up and connects
  // to the window system, where the system says early where it lies.
  std::optional<maralen::host::ModulePreload> preload;
  if (const QString early = maralen::host::programDirBeforeApplication(); !early.isEmpty())
    preload.emplace(maralen::host::modulePath(early));
  maralen::host::GuardedApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Maralen"));
  QApplication::setOrganizationName(QStringLiteral("Maralen"));

  const QString path = maralen::host::modulePath(QApplication::applicationDirPath());
  maralen::host::LoadResult module;
  {
    if (!preload) preload.emplace(path);
#if QT_CONFIG(accessibility)
    // The window would bring up the accessibility bridge as it is shown,
    // which first connects to the session bus (or tries to start one): asked
    // here, that happens while the module loads.
    QAccessible::isActive();
#endif
    preload->wait();
    module = maralen::host::loadModule(path);
    preload.reset();
  }
  if (!module.entry) {
    std::fprintf(stderr, "Maralen: %s\n", module.error.toLocal8Bit().constData());
    return 1;
  }
  application.setEventErrorHook(module.eventError);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Maralen"));
  // Device-independent pixels: Qt scales them by the monitor's DPI. The
  // position is the frame's, as a native window is placed.
  window.move(10, 10);
  window.resize(1280, 720);

  // The arguments after the program name, as UTF-8.
  std::vector<std::string> arguments;
  const QStringList all = QApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
  std::vector<const char*> pointers;
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  pointers.push_back(nullptr);

  if (module.entry(int(arguments.size()), pointers.data(), &window) != 0) {
    std::fprintf(stderr, "Maralen: the application module failed to start\n");
    return 1;
  }
  if (module.dispatchObserver) {
    maralen::host::DispatchObserver observer = module.dispatch;
    observer.self = module.dispatchObserver();
    if (observer.self) application.setDispatchObserver(observer);
  }
  window.show();
  const int code = application.exec();
  application.finishDispatchObserver();
  return code;
}
