/*
 * Wraps the root view and turns application state changes into service calls. Construction starts
 * the model service and a coroutine that waits for the first frame before reporting; later states
 * arrive through onStateChanged(), where a resume spawns independent jobs. The widget can be
 * destroyed while its coroutines are suspended, so they hold a QPointer and test it before using
 * the widget again.
 */
#include "widgets/app_lifecycle_listener.h"

#include "controllers/settings_controller.h"
#include "services/ai_secretary_model_service.h"
#include "services/article_service.h"
#include "services/image_cache_manager.h"
#include "services/server_selector.h"
#include "services/startup_probe.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/frame_clock.h"

#include <QDebug>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Raises when the window goes away first, so that no report is written.
QCoro::Task<void> waitForHomeFrame(QPointer<QWidget> view) {
  auto end = FrameClock::endOfFrame(view);
  const bool ended = co_await end;
  // The view is tested as well as the answer, because it may have been destroyed during the wait.
  if (!ended || !view) throw StateError(QStringLiteral("the window closed before its frame"));
  auto first = FrameClock::firstFrameDrawn(view);
  const bool drawn = co_await first;
  if (!drawn) throw StateError(QStringLiteral("the window closed before its first frame"));
}

}  // namespace

AppLifecycleListener::AppLifecycleListener(QWidget* child, SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      articles_(std::make_unique<ArticleService>()) {
  setObjectName(QStringLiteral("AppLifecycleListener"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setChild(child);

  connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this, &AppLifecycleListener::onStateChanged);
  AiSecretaryModelService::instance().start();
  spawn(reportAfterFirstFrame(), QStringLiteral("start-up report"));
}

AppLifecycleListener::~AppLifecycleListener() {
  // Disconnected first, so that no resume arriving during teardown can start the service again
  // after the stop below.
  disconnect(&LifecycleSource::instance(), nullptr, this, nullptr);
  AiSecretaryModelService::instance().stop();
  articles_->dispose();
}

void AppLifecycleListener::setChild(QWidget* child) {
  // Null is accepted, for a view that is given later; the layout makes an added child a child of
  // this widget.
  if (child) layout()->addWidget(child);
}

QCoro::Task<void> AppLifecycleListener::reportAfterFirstFrame() {
  QPointer<QWidget> view(this);
  auto first = FrameClock::firstFrameDrawn(this);
  const bool drawn = co_await first;
  if (!drawn || !view) co_return;
  // The lambda is no coroutine itself. It passes the pointer by value into waitForHomeFrame(),
  // whose frame keeps its own copy, so the task does not depend on the lambda's lifetime.
  auto report = StartupProbe::reportHomeFrame([view] { return waitForHomeFrame(view); });
  co_await report;
}

void AppLifecycleListener::onStateChanged(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::Resumed:
      // May follow the constructor's start(), or an Inactive state, with no stop() between, so
      // start() has to bear repeated calls.
      AiSecretaryModelService::instance().start();
      if (settings_) spawn(settings_->refreshRegionDefault(true), QStringLiteral("region default refresh"));
      spawn(ServerSelector::selectFastest(), QStringLiteral("read-server choice"));
      spawn(checkCacheHealth(), QStringLiteral("cache health check"));
      break;
    case AppLifecycleState::Paused:
    case AppLifecycleState::Detached: AiSecretaryModelService::instance().stop(); break;
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden: break;
  }
}

QCoro::Task<void> AppLifecycleListener::checkCacheHealth() {
  QPointer<QWidget> self(this);
  // Counts overlapping checks: two quick resumes give 2. Both halves swallow their exceptions, so
  // a failure still reaches the decrement at the end.
  ++cacheChecks_;
  try {
    auto cleanup = articles_->cleanupExpiredOfflineArticles(false);
    co_await cleanup;
  } catch (...) {
    // Ignored: the next resume tries again.
  }
  // If the widget has gone, its counter has gone too, so leaving without the decrement is right.
  // The half below uses static functions and touches no member until the final test.
  if (!self) co_return;
  try {
    auto check = ImageCacheManager::checkAndCleanCache();
    co_await check;
    auto size = ImageCacheManager::getCacheSize();
    const qint64 bytes = co_await size;
    qDebug() << "[Lifecycle] image cache:" << ImageCacheManager::toMiB(bytes) << "MiB";
  } catch (...) {
    // Ignored as well.
  }
  if (self) --cacheChecks_;
}

}  // namespace maralen
