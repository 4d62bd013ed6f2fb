#include "app_entry.h"

#include "config/api_config.h"
#include "controllers/settings_controller.h"
#include "platform/debug_print_filter.h"
#include "platform/http_overrides_io.h"
#include "platform/network_access.h"
#include "screens/root/home_page.h"
#include "screens/root/my_app.h"
#include "services/ai_secretary_model_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/download_manager.h"
#include "services/error_reporting_service.h"
#include "services/global_error_handler.h"
#include "services/network_image_cache.h"
#include "services/offline_snapshot_service.h"
#include "services/protected_book_document_service.h"
#include "services/reading_journey_sink.h"
#include "services/startup_jobs.h"
#include "services/user_service.h"
#include "storage/db_service_io.h"
#include "storage/keychain_token_vault.h"
#include "storage/local_store.h"
#include "storage/storage_worker.h"
#include "storage/store_factory.h"
#include "storage/worker_job.h"
#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/url_parts.h"
#include "widgets/font_warmup.h"
#include "widgets/frame_clock.h"
#include "widgets/tote_text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <clocale>
#include <memory>

namespace maralen {
namespace {

// What the sequence keeps open for the run, in the application context.
struct EntryState {
  std::shared_ptr<HiveLocalStore> localStore;
  bool rootShown = false;
  // The module's view is being destroyed: work that ends now builds nothing.
  bool windingDown = false;
};

EntryState& entryState() {
  return AppContext::current().get<EntryState>();
}

void placeInWindow(QWidget* window, QWidget* view) {
  QLayout* layout = window->layout();
  if (!layout) {
    layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(view);
  view->show();
}

bool isLoopbackHost(const QString& host) {
  const QString h = host.toLower();
  return h == u"localhost" || h == u"::1" || h.startsWith(u"127.");
}

// A transparent view over the root that fails the first time it paints.
class FailingView final : public QWidget {
 public:
  explicit FailingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FailingView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (failed_) return;
    failed_ = true;
    throw StateError(QStringLiteral("a view failed while it painted"));
  }

 private:
  bool failed_ = false;
};

QCoro::Task<void> loadMissingPicture() {
  try {
    auto load = NetworkImageCache::load(QUrl(ApiConfig::apiUrl(QStringLiteral("/uploads/startup/missing-cover.png"))));
    co_await load;
  } catch (...) {
    // As a picture view does with a load that failed.
    GlobalErrorHandler::handleViewError(std::current_exception(), QStringLiteral("network picture"));
  }
}

// The box store, kept open for the run; the start goes on without it.
QCoro::Task<void> openLocalStore() {
  try {
    auto local = HiveLocalStore::create();
    entryState().localStore = co_await local;
  } catch (...) {
    qDebug() << "[Startup] local store not opened:" << describeException(std::current_exception());
  }
}

// Waits for the view's window to draw two frames; `gone` tells that the
// window went first.
QCoro::Task<void> awaitTwoFrames(QPointer<QWidget> view, Completion<> done, std::shared_ptr<bool> gone) {
  for (int frames = 0; frames < 2 && view; ++frames) {
    auto frame = FrameClock::endOfFrame(view);
    if (!co_await frame) {
      *gone = true;
      break;
    }
  }
  done.complete();
}

// The splash's first frames: the first one and the one after it, which the
// start-up report waits for. A window that draws none (one that starts
// hidden) holds nothing back for longer than a short while. False when the
// window is being destroyed: the wait ends inside its destruction, where
// nothing may be built into it.
QCoro::Task<bool> splashFrames(QPointer<QWidget> view) {
  constexpr int kLongestWaitMs = 250;
  Completion<> done(Resume::Inline);
  const auto gone = std::make_shared<bool>(false);
  QTimer::singleShot(kLongestWaitMs, view, [done]() mutable { done.complete(); });
  spawn(awaitTwoFrames(view, done, gone), QStringLiteral("splash frames"));
  co_await done;
  co_return !*gone;
}

}  // namespace

const QString& AppEntry::failureNotice() {
  static const QString text = QStringLiteral("Бағдарламаны іске қосу мүмкін болмады.");
  return text;
}

void AppEntry::checkServerAddresses(const Options& options) {
  if (options.acceptLoopbackPrimary) {
    // The fake service of an end-to-end run listens on loopback only: every
    // address on loopback, the primary over HTTPS, passes; anything else
    // gets the release check.
    const auto primary = url::parse(ApiConfig::primaryBaseUrl());
    bool allLoopback = primary && url::isHttps(*primary) && isLoopbackHost(primary->host());
    for (const QString& candidate : ApiConfig::readCandidates()) {
      const auto parsed = url::parse(candidate);
      allLoopback = allLoopback && parsed && isLoopbackHost(parsed->host());
    }
    if (allLoopback) return;
  }
  ApiConfig::assertSafeReleaseBaseUrl();
}

void AppEntry::start(QWidget* window, Options options) {
  // No diagnostic line leaves the process from here on.
  installDebugPrintFilter();
  GlobalErrorHandler::installTerminateHandler();
  spawn(runGuarded(QPointer<QWidget>(window), std::move(options)), QStringLiteral("start-up"));
}

QCoro::Task<void> AppEntry::runGuarded(QPointer<QWidget> window, Options options) {
  try {
    auto sequence = runSequence(window, std::move(options));
    co_await sequence;
  } catch (...) {
    GlobalErrorHandler::handleCrash(std::current_exception(), QStringLiteral("start-up"));
    if (window && !entryState().rootShown) {
      auto* notice = new ToteText(failureNotice(), window);
      notice->setObjectName(QStringLiteral("StartupFailureNotice"));
      notice->setTextAlignment(Qt::AlignCenter);
      placeInWindow(window, notice);
    }
  }
}

QCoro::Task<void> AppEntry::runSequence(QPointer<QWidget> window, Options options) {
  // The toolkit: a locale whose decimal mark the media library accepts.
  std::setlocale(LC_NUMERIC, "C");

  configureHttpOverrides();
  checkServerAddresses(options);
  if (options.withoutBuiltInOfflineContent) OfflineSnapshotService::instance().setBuiltInOfflineContent(false);
  GlobalErrorHandler::setServerAddressesChecked(true);
  GlobalErrorHandler::initialize(std::make_shared<ErrorReportingService>());
  // Book documents go out with the session's token, refreshed when it is
  // about to expire, as every other signed-in request.
  ProtectedBookDocumentService::instance().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> {
    UserService users;
    auto token = users.getAuthToken();
    std::optional<QString> value = co_await token;
    users.dispose();
    co_return value;
  });

  // The store is chosen before any view reads a preference. Meanwhile the
  // theme's faces load on a worker (the font database may be used from any
  // thread), which then fills the font database and the theme's families,
  // so that the first text the views measure does not have to; and the box
  // store, the databases and the sweep of the book folders go on beside the
  // choice, which is mostly the disk answering its probes: none of them
  // reads a preference. The views need all of them.
  const QString fontFolder = AppTheme::bundledFontFolder();
  auto fonts = runOnWorker<int>(nullptr, [fontFolder] {
    const int taken = AppTheme::registerBundledFonts(fontFolder);
    for (const QString& family :
         {AppTheme::kazakhTextFontFamily(), AppTheme::displayFontFamily(), AppTheme::fallbackFontFamily()})
      QFontDatabase::styles(family);
    return taken;
  });
  // The patterns that the first text views would compile as they sanitize
  // their texts are compiled on a worker too.
  auto patterns = runOnWorker<void>(nullptr, [] { sanitizePotentialUserVisibleText(QString()); });
  auto store = createStore();
  auto local = openLocalStore();
  DbService databases;
  auto init = databases.init();
  // Before any view can write into the book folders.
  auto sweep = DownloadManager::removeStaleCompanions();
  co_await fonts;
  // The faces the home's first screen writes in are loaded while the rest
  // starts and the splash shows, a face a turn, rather than all in the turn
  // that shows the home.
  QPointer<FontWarmup> warmup;
  if (window) warmup = new FontWarmup(FontWarmup::firstScreenFonts(), FontWarmup::laterFonts(), window);
  co_await local;
  co_await init;
  co_await sweep;
  co_await patterns;
  co_await store;

  if (options.fault == u"image-404") {
    auto picture = loadMissingPicture();
    co_await picture;
  }
  if (!window || entryState().windingDown) co_return;
  // The readers report to the daily goal and the reading reminders.
  ReadingSessionSink::install(std::make_shared<ReadingJourneySessionSink>());
  auto* root = new MyApp(nullptr, window, MyApp::HomeBuild::OnRequest);
  placeInWindow(window, root);
  if (options.fault == u"view-error") (new FailingView(root))->show();
  // While the settings load, the root view's first frames show the splash,
  // which covers the home: the home is made once they are drawn.
  QPointer<MyApp> shell(root);
  // The splash's first frames go ahead of the faces: they are what the
  // window shows first, and the home waits for the faces either way.
  if (warmup) warmup->pause();
  auto frames = splashFrames(shell.data());
  const bool windowStays = co_await frames;
  if (warmup) warmup->resume();
  if (!windowStays || !shell || !window || entryState().windingDown) co_return;
  // The home's first screen waits for its faces, a few turns at most.
  if (warmup) {
    const Completion<void> faces = warmup->firstLoaded();
    co_await faces;
    if (!shell || !window || entryState().windingDown) co_return;
  }
  try {
    root->buildHome();
  } catch (...) {
    // As when the root view itself cannot be made: the notice takes its place.
    delete root;
    throw;
  }
  entryState().rootShown = true;
  root->home()->refreshBookSummaries();
  root->home()->startHome();
  if (options.fault == u"ui-stall") {
    auto* stall = new QTimer(root);
    stall->setObjectName(QStringLiteral("testStall"));
    stall->setSingleShot(true);
    QObject::connect(stall, &QTimer::timeout, stall, [] {
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 200) {
      }
    });
    stall->start(1'000);
  }

  spawn(startJobsAfterFirstFrame(window), QStringLiteral("start-up jobs"));
}

QCoro::Task<void> AppEntry::startJobsAfterFirstFrame(QPointer<QWidget> window) {
  if (!window) co_return;
  auto frame = FrameClock::firstFrameDrawn(window);
  const bool drawn = co_await frame;
  if (!drawn) co_return;
  spawn(StartupJobs::guarded(StartupJobs::runNativeStartupJob(), QStringLiteral("start-up jobs")),
        QStringLiteral("start-up jobs"));
  spawn(StartupJobs::guarded(StartupJobs::runPermissionJob(), QStringLiteral("permission request")),
        QStringLiteral("permission request"));
}

QString AppEntry::describeEvent(QObject* receiver, QEvent* event) {
  QString what = QStringLiteral("event");
  if (event) {
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    what = name ? QString::fromLatin1(name) : QStringLiteral("event %1").arg(int(event->type()));
  }
  if (!receiver) return what;
  QString target = QString::fromLatin1(receiver->metaObject()->className());
  if (!receiver->objectName().isEmpty()) target += QStringLiteral(" '%1'").arg(receiver->objectName());
  return QStringLiteral("%1 to %2").arg(what, target);
}

void AppEntry::windDown() {
  entryState().windingDown = true;
  StartupJobs::cancelDelays();
  // The views are gone: work still waiting out a pause (a poll, a retry's
  // back-off) goes on now and sees that its owner has ended.
  Clock::hurrySystemSleeps();
  if (SettingsController* settings = SettingsController::existing()) settings->dispose();
  AiSecretaryModelService::instance().dispose();
  // Work waiting on the keyring (a token read at start, a token being
  // stored) goes on to its end; the keyring answers in well under a second.
  const QDeadlineTimer keyringDeadline(5'000);
  // A few rounds: ended work may start more (a read server's next candidate,
  // the next step after a keyring answer).
  for (int round = 0; round < 20; ++round) {
    KeychainTokenVault::waitForJobs(keyringDeadline);
    for (QNetworkReply* reply : NetworkAccess::manager()->findChildren<QNetworkReply*>())
      NetworkAccess::abortReply(reply);
    QThreadPool::globalInstance()->waitForDone(5'000);
    StorageWorker::pool()->waitForDone(5'000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside the event loop nothing else deletes what ended work let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (KeychainTokenVault::jobsInFlight() > 0) qWarning() << "[TokenStore] the secure store did not answer before exit";
  // What the views asked to keep as they went (the reading place, the
  // preferences) reaches the disk before the program ends.
  if (!StorageWorker::flush(10'000))
    qWarning() << "[Store] writes still pending at exit:" << StorageWorker::pendingWrites();
}

void AppEntry::handleEventError(QObject* receiver, QEvent* event, std::exception_ptr error) {
  try {
    GlobalErrorHandler::handleViewError(error, describeEvent(receiver, event));
  } catch (...) {
    // The guard must return to the event loop whatever happens here.
  }
}

}  // namespace maralen
