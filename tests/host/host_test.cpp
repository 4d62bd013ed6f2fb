/*
 * Runs the built Maralen program as a child process and judges it by its exit code and its
 * standard error. One run uses the program where it was built and lets it close by itself. The
 * others copy it to a temporary folder, where the data/libapp.so beside it is missing, is not a
 * library or lacks the entry function, and expect exit code 1 with a message naming the cause.
 */
#include "support/coro_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString binDir() {
  return qEnvironmentVariable("MARALEN_BIN_DIR");
}

// The starting values describe a failure, so a run that returns early, because the program did not
// start or did not exit, cannot pass for a clean exit.
struct ProgramRun {
  int exitCode = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QString standardError;
};

// Waits for the start and for the end separately, each within the wall-clock bound, so that the
// error text can tell the two failures apart. The caller makes the assertions.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForStarted(maralen::testing::kWallClockBoundMs)) {
    run.standardError = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
    return run;
  }
  if (!process.waitForFinished(maralen::testing::kWallClockBoundMs)) {
    process.kill();
    // Waits once more after the kill, so that the child is gone before the QProcess object is
    // destroyed.
    process.waitForFinished();
    run.standardError = QStringLiteral("%1 did not exit within %2 s of wall-clock time")
                            .arg(program)
                            .arg(maralen::testing::kWallClockBoundMs / 1000);
    return run;
  }
  run.exitCode = process.exitCode();
  run.status = process.exitStatus();
  run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

// Keeps the inherited environment and replaces just Qt's platform plugin, so that windows need no
// display.
QProcessEnvironment offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// A copy of the program in a folder of its own, so the data/ beside it can
// be missing or broken.
QString copyProgram(const QTemporaryDir& dir) {
  const QString copy = dir.filePath(QStringLiteral("Maralen"));
  EXPECT_TRUE(QFile::copy(QDir(binDir()).filePath(QStringLiteral("Maralen")), copy));
  return copy;
}

}  // namespace

TEST(Host, StartsTheModuleAndExitsZeroWhenTheWindowCloses) {
  ASSERT_FALSE(binDir().isEmpty());
  QProcessEnvironment env = offscreen();
  env.insert(QStringLiteral("MARALEN_TEST_CLOSE_AFTER_MS"), QStringLiteral("300"));
  // Passes an argument along, so the run also covers a command line that is not empty.
  const ProgramRun run = runProgram(QDir(binDir()).filePath(QStringLiteral("Maralen")), {QStringLiteral("--arg")}, env);
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
}

// The folder holds nothing but the program. The full path in the message shows that the module is
// looked for beside the executable and not in the working directory.
TEST(Host, MissingModuleExitsOneNamingThePath) {
  QTemporaryDir dir;
  const QString program = copyProgram(dir);
  const ProgramRun run = runProgram(program, {}, offscreen());
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.standardError.contains(dir.filePath(QStringLiteral("data/libapp.so"))))
      << run.standardError.toStdString();
}

TEST(Host, CorruptModuleExitsOneNamingThePath) {
  QTemporaryDir dir;
  const QString program = copyProgram(dir);
  QDir(dir.path()).mkpath(QStringLiteral("data"));
  QFile broken(dir.filePath(QStringLiteral("data/libapp.so")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("this is not a shared library");
  // Closing flushes the text to disk before the program tries to load it.
  broken.close();
  const ProgramRun run = runProgram(program, {}, offscreen());
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.standardError.contains(broken.fileName())) << run.standardError.toStdString();
}

TEST(Host, LibraryWithoutTheEntryExitsOne) {
  QTemporaryDir dir;
  const QString program = copyProgram(dir);
  // QFile::copy does not create folders, so data/ has to exist first.
  QDir(dir.path()).mkpath(QStringLiteral("data"));
  // Any real shared library that is not ours.
  const QString foreign = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
  // Fails instead of skipping, so that a machine without zlib does not silently drop this case.
  if (!QFile::exists(foreign)) GTEST_FAIL() << "zlib1g is required for this test";
  ASSERT_TRUE(QFile::copy(foreign, dir.filePath(QStringLiteral("data/libapp.so"))));
  const ProgramRun run = runProgram(program, {}, offscreen());
  EXPECT_EQ(run.exitCode, 1);
  // A module that cannot be loaded also exits with 1; the symbol's name in the message shows that
  // loading worked and the lookup failed.
  EXPECT_TRUE(run.standardError.contains(QStringLiteral("maralenAppMain"))) << run.standardError.toStdString();
}
