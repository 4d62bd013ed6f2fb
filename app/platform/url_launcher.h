#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace maralen {

// Opens an address in the system browser. The process's launcher lives in
// the application context: the desktop's by default, a recording one in
// tests.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // True when the platform took the address.
  virtual bool openUrl(const QUrl& url) = 0;

  static UrlLauncher& current();
  // Replaces the process's launcher (null goes back to the desktop's).
  static void install(std::shared_ptr<UrlLauncher> launcher);
};

// The desktop's launcher, over QDesktopServices.
class DesktopUrlLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override;
};

// The application's package name: the organisation domain read backwards,
// then the application name, lower-cased ("kz.maralen.maralen"); empty when
// the application has no name.
QString applicationPackageName();

}  // namespace maralen
