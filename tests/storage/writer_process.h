#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace maralen::testing {

// The writer program of the storage tests (kill_writer/kill_writer.cpp)
// running as a second process.
class WriterProcess {
 public:
  static QString program() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("storage_kill_writer"));
  }

  explicit WriterProcess(const QStringList& arguments) {
    EXPECT_TRUE(QFileInfo::exists(program())) << "build the storage_kill_writer target: " << program().toStdString();
    process_.setProgram(program());
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    started_.start();
    EXPECT_TRUE(process_.waitForStarted(30000)) << process_.errorString().toStdString();
  }
  ~WriterProcess() {
    if (process_.state() != QProcess::NotRunning) kill();
  }

  // The complete lines printed so far.
  const QStringList& lines() {
    collect();
    return lines_;
  }

  // Waits until a line that starts with `prefix` appears, the process ends
  // or `timeoutMs` pass; answers whether it appeared.
  bool waitForLine(const QString& prefix, int timeoutMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      collect();
      for (qsizetype i = scanned_; i < lines_.size(); ++i)
        if (lines_[i].startsWith(prefix)) {
          scanned_ = i + 1;
          return true;
        }
      scanned_ = lines_.size();
      if (process_.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs) return false;
      process_.waitForReadyRead(20);
    }
  }

  void send(const QByteArray& line) { process_.write(line + '\n'); }

  // SIGKILL, then waits for the end.
  void kill() {
    process_.kill();
    process_.waitForFinished(30000);
    collect();
  }
  bool waitForExit(int timeoutMs = 60000) {
    const bool done = process_.waitForFinished(timeoutMs);
    collect();
    return done;
  }
  int exitCode() const { return process_.exitCode(); }
  qint64 elapsedMs() const { return started_.elapsed(); }
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
  QString transcript() { return lines().join(u'\n') + QStringLiteral("\n--- stderr:\n") + errors(); }

 private:
  void collect() {
    pending_ += process_.readAllStandardOutput();
    // A kill can cut the last line short: only whole lines count.
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
      lines_.append(QString::fromUtf8(pending_.left(end)));
      pending_.remove(0, end + 1);
    }
  }

  QProcess process_;
  QElapsedTimer started_;
  QByteArray pending_;
  QStringList lines_;
  qsizetype scanned_ = 0;
};

}  // namespace maralen::testing
