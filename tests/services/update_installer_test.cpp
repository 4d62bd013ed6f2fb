// The update installer's two safety steps: a package is checked again just
// before it is started (its place, its name and its content's hash), and a
// program starts with each argument as it stands, with no shell between.
#include "services/update_installer.h"

#include "support/coro_helpers.h"
#include "support/temp_app_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The hash as lower-case hex, the form handed to packageName so that a file's name can state its
// content.
QString hashOf(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Creates the parent folders and returns the path, so a file can be written where its name is
// declared. Opening for writing alone empties an existing file, so a second call on the same path
// leaves just the new bytes.
QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(UpdateInstaller, APackageIsStartedOnlyWhileItIsStillTheOneItsNameSays) {
  TempAppFolders folders;
  const QString folder = UpdateInstaller::packageFolder();
  const QByteArray content("MZ the package");
  // Folder, name and content all agree here. This is the accepted case from which the refused ones
  // below differ.
  const QString good = writeFile(QDir(folder).filePath(UpdateInstaller::packageName(hashOf(content))), content);
  EXPECT_TRUE(UpdateInstaller::packageChecksOut(good));

  const QString elsewhere = QDir(folders.root()).filePath(QStringLiteral("other"));
  // Right name and right content, so the folder is the one thing that can get this package
  // refused.
  const QString outside = writeFile(QDir(elsewhere).filePath(UpdateInstaller::packageName(hashOf(content))), content);
  // The name carries the hash of other bytes, as it would if the content had been replaced after
  // the download.
  const QString changed =
      writeFile(QDir(folder).filePath(UpdateInstaller::packageName(hashOf("something else"))), content);
  // The content and the folder are right, but the name holds no hash to check the content against.
  const QString renamed = writeFile(QDir(folder).filePath(QStringLiteral("setup.exe")), content);
  const QString empty = writeFile(QDir(folder).filePath(UpdateInstaller::packageName(hashOf(""))), "");
  const QString linkTarget = writeFile(QDir(elsewhere).filePath(QStringLiteral("payload")), content);
  const QString link = QDir(folder).filePath(QStringLiteral("maralen-windows-%1.exe").arg(QString(64, u'1')));
  // Must succeed for the case to mean anything: without the link the path would be refused merely
  // as missing.
  ASSERT_TRUE(QFile::link(linkTarget, link));
  const struct {
    const char* what;
    QString path;
  } refused[] = {
      {"outside the updates folder", outside},
      {"changed since the download", changed},
      {"another name", renamed},
      {"empty", empty},
      {"a link", link},
      {"relative", QFileInfo(good).fileName()},
      {"missing", QDir(folder).filePath(UpdateInstaller::packageName(QString(64, u'0')))},
  };
  // The relative case is the file name of the accepted package, so the same file is refused once
  // its path is no longer absolute.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(UpdateInstaller::packageChecksOut(r.path));
  }
  // Changed after a good check: the next check refuses it.
  writeFile(good, "MZ tampered");
  EXPECT_FALSE(UpdateInstaller::packageChecksOut(good));
}

TEST(UpdateInstaller, EachArgumentReachesTheProgramAsItStands) {
  TempAppFolders folders;
  const QString out = QDir(folders.root()).filePath(QStringLiteral("arguments.txt"));
  // Writes each argument on its own line to a .part file and then renames it. The wait below looks
  // for the final name, so it cannot see a half-written record.
  const QString script = writeFile(QDir(folders.root()).filePath(QStringLiteral("record.sh")),
                                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT_FILE.part\"\n"
                                   "mv \"$OUT_FILE.part\" \"$OUT_FILE\"\n");
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The output path reaches the script through the inherited environment, which leaves its
  // argument list holding just the values under test.
  qputenv("OUT_FILE", out.toLocal8Bit());
  // Spaces, a semicolon, a command substitution, quotes and backquotes: a shell would split or run
  // these, so they arrive unchanged only when the program is started directly.
  const QStringList arguments({QStringLiteral("C:\\Program Files\\Maralen\\maralen.exe"),
                               QStringLiteral("a b; rm -rf /"), QStringLiteral("$(touch pwned)"),
                               QStringLiteral("'quoted\" `x`"), QStringLiteral("1234")});
  ASSERT_TRUE(UpdateInstaller::startDetached(script, arguments));
  // The start returns without waiting for the program to end, so the record may appear later.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }, "the program's record"));
  QFile record(out);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  // No argument contains a line break, so one line is one argument. Skipping empty parts removes
  // the piece after the last line break.
  EXPECT_EQ(QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts), arguments);
  EXPECT_FALSE(QFileInfo::exists(QDir(folders.root()).filePath(QStringLiteral("pwned"))));
  qunsetenv("OUT_FILE");
  // A null program name is reported as not started.
  EXPECT_FALSE(UpdateInstaller::startDetached(QString(), {}));
}

TEST(UpdateInstaller, TheLinuxFormHasNoPackageAndInstallsNothing) {
  TempAppFolders folders;
  LinuxUpdateInstaller installer;
  UpdateInfo info;
  info.version = QStringLiteral("2.4.0");
  bool progressed = false;
  // The result has no value and the progress callback is never called, although the update
  // information names a version.
  EXPECT_FALSE(runTask(installer.download(info, [&](double) { progressed = true; })).has_value());
  EXPECT_FALSE(progressed);
  // Cancelling is allowed when no download is under way.
  installer.cancelActiveDownload();
  EXPECT_FALSE(runTask(installer.installAndRelaunch(QStringLiteral("/tmp/none.exe"), info)));
}

}  // namespace
}  // namespace maralen::testing
