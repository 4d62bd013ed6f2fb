#include "app_entry.h"
#include "config/build_settings.h"
#include "platform/heap_release.h"
#include "platform/lifecycle_source.h"
#include "platform/stall_monitor.h"
#include "platform/test_config_file.h"
#include "utils/app_context.h"
#include "widgets/script_startup_gate.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The module's content in the program's window, owning the application
// context: its views go first, then the context, so that no view outlives
// what it reaches.
class ModuleView final : public QWidget {
 public:
  ModuleView(std::unique_ptr<maralen::AppContext> context, QWidget* window)
      : QWidget(window), context_(std::move(context)) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
  }
  ~ModuleView() override {
    while (!children().isEmpty()) delete children().first();
    maralen::AppEntry::windDown();
    context_.reset();
  }

 protected:
  // The splash's ground until the root view covers it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    maralen::StartupSplash::paintGround(painter, rect());
  }

 private:
  std::unique_ptr<maralen::AppContext> context_;
};

}  // namespace

extern "C" Q_DECL_EXPORT int maralenAppMain(int argc, const char* const* argv, QWidget* window) {
  Q_UNUSED(argc);
  Q_UNUSED(argv);
  if (!window) return 1;
  // Before the workers start, so that they share the allocator's arenas.
  maralen::HeapRelease::limitArenas();
  try {
    // Everything process-wide lives in the context; it exists before any of
    // it is reached.
    auto context = std::make_unique<maralen::AppContext>();
    // The version the program states (the profile reads it back).
    QCoreApplication::setApplicationVersion(QStringLiteral(MARALEN_VERSION));
    maralen::AppEntry::Options options;
#ifdef MARALEN_TEST_HOOKS
    options.acceptLoopbackPrimary =
        !qEnvironmentVariable("MARALEN_TEST_CONFIG").isEmpty() && maralen::TestConfigFile::applyFromEnvironment();
    options.fault = qEnvironmentVariable("MARALEN_TEST_FAULT");
    options.withoutBuiltInOfflineContent = qEnvironmentVariableIntValue("MARALEN_TEST_NO_BUILT_IN_OFFLINE") == 1;
    // Lets end-to-end tests close the window the way a user would.
    if (const int closeAfter = qEnvironmentVariableIntValue("MARALEN_TEST_CLOSE_AFTER_MS"); closeAfter > 0)
      QTimer::singleShot(closeAfter, window, &QWidget::close);
#endif
    maralen::QtLifecycleSource::install(window);
    auto* content = new ModuleView(std::move(context), window);
    maralen::AppEntry::start(content, options);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Maralen: start-up failed: %s\n", e.what());
    return 1;
  }
}

// The program's event guard hands over what escaped a view's event handler.
extern "C" Q_DECL_EXPORT void maralenAppEventError(QObject* receiver, QEvent* event, const std::exception_ptr* error) {
  maralen::AppEntry::handleEventError(receiver, event, error ? *error : std::exception_ptr());
}

// The stall report: an observer of every event the program delivers, only
// when the environment asks for one.
extern "C" Q_DECL_EXPORT void* maralenAppDispatchObserver() {
  return maralen::StallMonitor::fromEnvironment().release();
}

extern "C" Q_DECL_EXPORT void maralenAppDispatchEnter(void* observer, QObject* receiver, QEvent* event) {
  static_cast<maralen::StallMonitor*>(observer)->enter(receiver, event);
}

extern "C" Q_DECL_EXPORT void maralenAppDispatchLeave(void* observer) {
  static_cast<maralen::StallMonitor*>(observer)->leave();
}

extern "C" Q_DECL_EXPORT void maralenAppDispatchFinish(void* observer) {
  delete static_cast<maralen::StallMonitor*>(observer);
}
