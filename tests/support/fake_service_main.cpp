// maralen-fake-service: the fake service as a program, serving demo data so
// the real program can be driven against it end to end.
//
//   maralen-fake-service --port N --data DIR [--data DIR...] [--config-out FILE] [--app-root DIR]
//
// Answers from the data folders as DemoAnswers describes (support/
// fake_service_demo.h); every request and its status go to standard error.
// A data folder with a bad file stops the start with the file and the
// error. The configuration file is the one a build with test hooks reads
// from MARALEN_TEST_CONFIG. Runs until SIGINT or SIGTERM.

#include "support/fake_service.h"
#include "support/fake_service_demo.h"

#include "utils/json.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

using namespace maralen;
using namespace maralen::testing;

namespace {

bool writeConfig(const QString& path, const Json& config, QString* error) {
  QSaveFile file(path);
  const QByteArray text = dumpJson(config, 2) + '\n';
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any listener thread starts, so every thread
  // inherits the mask and only sigwait() below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("maralen-fake-service"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The fake Maralen service on loopback, with demo data."));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the HTTPS listener (0: any)."),
                                      QStringLiteral("N"));
  const QCommandLineOption dataOption(QStringLiteral("data"),
                                      QStringLiteral("Folder of demo data; several are searched in order."),
                                      QStringLiteral("DIR"));
  const QCommandLineOption configOption(QStringLiteral("config-out"),
                                        QStringLiteral("Write the program's test configuration here."),
                                        QStringLiteral("FILE"));
  const QCommandLineOption appRootOption(QStringLiteral("app-root"),
                                         QStringLiteral("Application folders for the program under test."),
                                         QStringLiteral("DIR"));
  parser.addOptions({portOption, dataOption, configOption, appRootOption});
  parser.process(application);

  bool portOk = false;
  const int port = parser.value(portOption).toInt(&portOk);
  if (!parser.isSet(portOption) || !portOk || port < 0 || port > 65535) {
    std::fprintf(stderr, "maralen-fake-service: --port N (0 to 65535) is required\n");
    return 2;
  }
  const QStringList dataRoots = parser.values(dataOption);
  for (const QString& dataRoot : dataRoots) {
    if (dataRoot.isEmpty() || !QFileInfo(dataRoot).isDir()) {
      std::fprintf(stderr, "maralen-fake-service: --data must name an existing folder\n");
      return 2;
    }
  }
  if (dataRoots.isEmpty()) {
    std::fprintf(stderr, "maralen-fake-service: --data must name an existing folder\n");
    return 2;
  }
  std::unique_ptr<DemoAnswers> answers;
  try {
    answers = std::make_unique<DemoAnswers>(dataRoots);
  } catch (const DemoDataError& e) {
    std::fprintf(stderr, "maralen-fake-service: cannot serve the demo data: %s\n", e.what());
    return 1;
  }

  try {
    FakeService::Options options;
    options.primaryPort = port;
    FakeService service(options);
    DemoAnswers* demo = answers.get();
    service.setFallback([demo](const FakeRequest& request) {
      FakeAnswer answer = demo->answer(request);
      bool unanswered = false;
      for (const auto& [name, value] : answer.headers) unanswered = unanswered || name == u"X-Demo-Unanswered";
      std::fprintf(stderr, "%s %s -> %d%s\n", qPrintable(request.method), qPrintable(request.path), answer.status,
                   unanswered ? " (no answer file)" : "");
      std::fflush(stderr);
      return answer;
    });

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/maralen-fake-app-XXXXXX"));
    QString appRoot = parser.value(appRootOption);
    if (appRoot.isEmpty()) appRoot = scratch.path();
    QDir().mkpath(appRoot);

    if (parser.isSet(configOption)) {
      Json config = Json::object();
      config["primaryBaseUrl"] = toStd(service.baseUrl().toString());
      config["regionalReadBaseUrl"] = toStd(service.mirrorHttpsUrl().toString());
      config["regionalReadHttpBaseUrl"] = toStd(service.mirrorHttpUrl().toString());
      config["geoServiceUrls"] = Json::array();
      config["caCertificate"] = toStd(FakeService::caCertificatePath());
      config["dataRoot"] = toStd(QFileInfo(appRoot).absoluteFilePath());
      QString error;
      if (!writeConfig(parser.value(configOption), config, &error)) {
        std::fprintf(stderr, "maralen-fake-service: cannot write %s: %s\n", qPrintable(parser.value(configOption)),
                     qPrintable(error));
        return 1;
      }
    }

    std::printf("%s\n", qPrintable(service.baseUrl().toString()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maralen-fake-service: %s\n", e.what());
    return 1;
  }
}
