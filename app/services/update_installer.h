#pragma once

#include "models/update_info.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// Fetches the package of a new version and hands it over for installation.
// Each platform has its own form; the root screen's update launch talks to
// this interface only.
class UpdateInstaller {
 public:
  // The fraction received, 0 to 1, when the total size is known.
  using Progress = std::function<void(double fraction)>;

  virtual ~UpdateInstaller() = default;

  // The package's path, or none on failure or cancellation.
  virtual QCoro::Task<std::optional<QString>> download(UpdateInfo info, Progress progress) = 0;
  // Ends the download in flight, if any; it then answers none.
  virtual void cancelActiveDownload() = 0;
  // Checks the package again, starts its installation and ends the
  // application; answers false when the installation did not start.
  virtual QCoro::Task<bool> installAndRelaunch(QString path, UpdateInfo info) = 0;

  // The form for the platform the program runs on.
  static std::shared_ptr<UpdateInstaller> forPlatform();

  // Packages live in "updates" under the application-support folder.
  static QString packageFolder();
  // "maralen-windows-<sha256>.exe": the name carries the content's hash.
  static QString packageName(const QString& sha256);
  // Whether the file at `path` is still the package it claims to be, read
  // just before it is started: a plain file (not a link) directly in
  // `folder`, named as packageName() says, not empty, whose SHA-256 matches
  // the one in its name.
  static bool packageChecksOut(const QString& path, const QString& folder = packageFolder());
  // Starts `program` detached with each argument handed over as it stands,
  // never through a shell. False when it did not start.
  static bool startDetached(const QString& program, const QStringList& arguments);
};

// The desktop Linux form: there is no package to install from inside the
// program (the distribution's package manager updates it), so `download`
// answers none and the launch says so.
class LinuxUpdateInstaller final : public UpdateInstaller {
 public:
  QCoro::Task<std::optional<QString>> download(UpdateInfo info, Progress progress) override;
  void cancelActiveDownload() override {}
  QCoro::Task<bool> installAndRelaunch(QString path, UpdateInfo info) override;
};

}  // namespace maralen
