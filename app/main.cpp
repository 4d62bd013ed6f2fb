#include "platform/lifecycle_source.h"
#include "platform/test_config_file.h"
#include "utils/app_context.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <memory>

namespace {

// Keeps the application context for the module's life: a child of the
// window, made after the views, so it ends after them and before the
// application object.
class ContextHolder final : public QObject {
 public:
  ContextHolder(std::unique_ptr<maralen::AppContext> context, QObject* parent)
      : QObject(parent), context_(std::move(context)) {}

 private:
  std::unique_ptr<maralen::AppContext> context_;
};

// The root of the view tree. It stays empty until the start-up sequence and
// the home screen are in place.
QWidget* createRootView(QWidget* window) {
  auto* root = new QWidget(window);
  root->setObjectName(QStringLiteral("MyApp"));
  root->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root);
  return root;
}

}  // namespace

extern "C" Q_DECL_EXPORT int maralenAppMain(int argc, const char* const* argv, QWidget* window) {
  Q_UNUSED(argc);
  Q_UNUSED(argv);
  if (!window) return 1;
  try {
    // Everything process-wide lives in the context; it exists before any of
    // it is reached.
    auto context = std::make_unique<maralen::AppContext>();
    // The media library refuses a locale whose decimal mark is not ".".
    std::setlocale(LC_NUMERIC, "C");
#ifdef MARALEN_TEST_HOOKS
    maralen::TestConfigFile::applyFromEnvironment();
    // Lets end-to-end tests close the window the way a user would.
    if (const int closeAfter = qEnvironmentVariableIntValue("MARALEN_TEST_CLOSE_AFTER_MS"); closeAfter > 0)
      QTimer::singleShot(closeAfter, window, &QWidget::close);
#endif
    maralen::QtLifecycleSource::install(window);
    createRootView(window);
    new ContextHolder(std::move(context), window);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Maralen: start-up failed: %s\n", e.what());
    return 1;
  }
}
