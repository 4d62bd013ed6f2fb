/*
 * Answers each question on the spot from Qt or from constants compiled into the build, keeping no
 * state of its own.
 */
#include "platform/platform_info.h"

#include "config/build_settings.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace maralen {

// Chosen at compile time: a target that is neither Windows nor macOS reports linux.
QString PlatformInfo::platformName() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

QString PlatformInfo::osVersion() {
  return QSysInfo::prettyProductName();
}

QString PlatformInfo::computerName() {
  return QSysInfo::machineHostName();
}

QString PlatformInfo::appVersion() {
  // The application's stated version; the built-in one before it is set.
  const QString stated = QCoreApplication::applicationVersion();
  return stated.isEmpty() ? QStringLiteral(MARALEN_VERSION) : stated;
}

// The macro must expand to a string literal, which QStringLiteral requires.
QString PlatformInfo::buildNumber() {
  return QStringLiteral(MARALEN_BUILD_NUMBER);
}

qint64 PlatformInfo::processId() {
  return QCoreApplication::applicationPid();
}

}  // namespace maralen
