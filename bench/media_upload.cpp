// A 500 MB video uploaded through the media upload service to the fake
// service, running as a program of its own on loopback: the body is read
// from the file as it is sent, so the process's peak memory stays close to
// idle (goal: under 64 MB above idle). Reported: the peak above idle, the
// time, and the UI loop's longest stall meanwhile with the thread's own
// processor time in it.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "platform/app_paths.h"
#include "services/media_upload_service.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace maralen;

constexpr qint64 kUploadBytes = 500LL * 1024 * 1024;
QString mediaPath;

// "VmRSS" or "VmHWM" of this process, in kB.
qint64 statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Starts the peak over from what is resident now.
void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

void BM_UploadFiveHundredMegabytes(benchmark::State& state) {
  double peakAboveIdleMb = 0;
  double longestStallMs = 0;
  double longestStallCpuMs = 0;
  for (auto _ : state) {
    MediaUploadService service;
    MediaUploadRequest request;
    request.mediaPath = mediaPath;
    request.fileName = QStringLiteral("big.mp4");
    request.title = QStringLiteral("Үлкен бейне");
    request.authToken = QStringLiteral("bench-token");
    // The program has talked to the service before (the hub lists the
    // categories first): the first connection's set-up is not the upload's.
    {
      QCoro::Task<QList<MediaCategoryOption>> warming = service.fetchCategories(QStringLiteral("video"));
      try {
        bench::drive(warming);
      } catch (const std::exception&) {
      }
    }
    QCoreApplication::processEvents();
    resetPeak();
    const qint64 idle = statusKb("VmRSS:");
    bench::StallMonitor stalls;
    stalls.start();
    QCoro::Task<MediaVideoUploadResult> uploading = service.uploadMedia(request);
    try {
      const MediaVideoUploadResult result = bench::drive(uploading);
      if (result.id != QStringLiteral("bench-upload")) state.SkipWithError("the upload's answer was not read");
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    longestStallMs = std::max(longestStallMs, stalls.stop());
    longestStallCpuMs = std::max(longestStallCpuMs, stalls.longestCpuMs());
    const qint64 peak = statusKb("VmHWM:");
    peakAboveIdleMb = std::max(peakAboveIdleMb, double(peak - idle) / 1024.0);
    service.close();
  }
  state.counters["peak_above_idle_MB"] = peakAboveIdleMb;
  state.counters["ui_longest_stall_ms"] = longestStallMs;
  // The UI thread's own work in its longest gap; the rest waited for a processor.
  state.counters["ui_stall_cpu_ms"] = longestStallCpuMs;
  state.SetBytesProcessed(state.iterations() * kUploadBytes);
}
BENCHMARK(BM_UploadFiveHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1);

void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
}

std::unique_ptr<QProcess> startService(const QString& data, const QString& config) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QStringLiteral(MARALEN_FAKE_SERVICE_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                  QStringLiteral("--config-out"), config});
  if (!process->waitForStarted(30'000)) return nullptr;
  for (int i = 0; i < 600 && !QFileInfo::exists(config); ++i) QThread::msleep(50);
  return QFileInfo::exists(config) ? std::move(process) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root;
  maralen::AppContext context;
  maralen::AppPaths::setRoot(QDir(root.path()).filePath(QStringLiteral("app")));
  const QString data = QDir(root.path()).filePath(QStringLiteral("data"));
  writeText(QDir(data).filePath(QStringLiteral("api/media/upload.POST.json")),
            R"({"status": 200, "body": {"data": {"id": "bench-upload", "localUrl": "/api/MediaFile/bench/stream"}}})");
  writeText(QDir(data).filePath(QStringLiteral("api/media/categories.json")), R"([{"id": 1, "name": "Видео"}])");
  // A sparse file: read as zeros, without taking the disk's room.
  mediaPath = QDir(root.path()).filePath(QStringLiteral("big.mp4"));
  {
    QFile media(mediaPath);
    if (!media.open(QIODevice::WriteOnly) || !media.resize(kUploadBytes)) return 1;
  }
  const QString configPath = QDir(root.path()).filePath(QStringLiteral("fake.json"));
  std::unique_ptr<QProcess> service = startService(data, configPath);
  if (!service) {
    std::fprintf(stderr, "media_upload: the fake service did not start\n");
    return 1;
  }
  QFile configFile(configPath);
  if (!configFile.open(QIODevice::ReadOnly)) return 1;
  const maralen::Json config = maralen::parseJson(configFile.readAll());
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(config.at("caCertificate"))));
  QSslConfiguration::setDefaultConfiguration(tls);
  maralen::ServerSettings settings = maralen::ServerSettings::builtIn();
  settings.primaryBaseUrl = QString::fromStdString(config.at("primaryBaseUrl"));
  settings.regionalReadBaseUrl.clear();
  settings.regionalReadHttpBaseUrl.clear();
  settings.geoServiceUrls.clear();
  maralen::testing_hooks::installServerSettings(settings);

  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  maralen::testing_hooks::resetServerSettings();
  service->terminate();
  service->waitForFinished(10'000);
  return status;
}
