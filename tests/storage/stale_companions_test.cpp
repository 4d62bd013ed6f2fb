// Companions that writes killed halfway leave behind: which names count,
// what a sweep may touch, and a writer killed while it rewrites a book's
// document, after which a start finds no companion.

#include "storage/stale_companions.h"
#include "kill_protocol.h"
#include "services/download_manager.h"
#include "storage/atomic_file.h"
#include "storage_test_support.h"
#include "writer_process.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

namespace maralen::testing {
namespace {

// Every file under `folder` (links included, not followed), relative.
QStringList filesUnder(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found.append(QDir(folder).relativeFilePath(it.next()));
  found.sort();
  return found;
}

QString booksFolder() {
  return DownloadManager::booksFolder(AppPaths::applicationSupport());
}

class StaleCompanionsTest : public StorageTest {};

TEST_F(StaleCompanionsTest, CompanionNamesAreThoseTheWritersGive) {
  for (const char* name : {"book_segments.json.tmp", "audio_book.mp3.part", "1.png.temp", ".download-Ab3xZ9.zip",
                           ".maralen-0a1b2c3d-4e5f.part", "x.tmp"})
    EXPECT_TRUE(StaleCompanions::isCompanionName(QString::fromLatin1(name))) << name;
  for (const char* name : {"book_segments.json", ".tmp", "audio_book.mp3", "tmp", "a.tmp.json", ".download-Ab3x.zip",
                           ".download-Ab3xZ9.zip.bak", "download-Ab3xZ9.zip", "timeline.json.decompressed"})
    EXPECT_FALSE(StaleCompanions::isCompanionName(QString::fromLatin1(name))) << name;
  // What AtomicFile and a download's archive actually use.
  EXPECT_TRUE(StaleCompanions::isCompanionName(
      QFileInfo(AtomicFile::companionPath(QStringLiteral("/b/book_segments.json"))).fileName()));
}

TEST_F(StaleCompanionsTest, AStartRemovesCompanionsInTheBookFoldersOnly) {
  const QString books = booksFolder();
  const QString outside = supportPath(QStringLiteral("elsewhere"));
  const QStringList companions = {
      "a/segments/book_segments.json.tmp", "a/audio/audio_book.mp3.part", "a/audio/timeline.json.part",
      "a/audio/.download-Q1w2E3.zip",      "a/images/cover.png.temp",     "b.json.tmp",
  };
  const QStringList kept = {
      "a/segments/book_segments.json", "a/audio/audio_book.mp3", "a/images/cover.png", "b.json", "a/notes.txt",
  };
  for (const QString& name : companions + kept) writeAll(QDir(books).filePath(name), "bytes of " + name.toUtf8());
  // Companions outside the book folders, and links to them from inside.
  writeAll(QDir(outside).filePath(QStringLiteral("other.json.tmp")), "not the books'");
  writeAll(QDir(outside).filePath(QStringLiteral("deep/x.part")), "not the books'");
  ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("other.json.tmp")),
                          QDir(books).filePath(QStringLiteral("a/linked.json.tmp"))));
  ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("deep")), QDir(books).filePath(QStringLiteral("c"))));
  // A companion a live writer holds stays.
  QFile live(QDir(books).filePath(QStringLiteral("a/segments/live.json.tmp")));
  ASSERT_TRUE(live.open(QIODevice::WriteOnly));
  StaleCompanions::holdWhileWriting(live);

  EXPECT_EQ(runTask(DownloadManager::removeStaleCompanions()), companions.size());

  QStringList expected = kept;
  expected << "a/linked.json.tmp"
           << "a/segments/live.json.tmp";
  expected.sort();
  EXPECT_EQ(filesUnder(books), expected);
  EXPECT_TRUE(QFileInfo(QDir(books).filePath(QStringLiteral("a/linked.json.tmp"))).isSymLink());
  EXPECT_TRUE(QFileInfo(QDir(books).filePath(QStringLiteral("c"))).isSymLink());
  for (const QString& name : kept) EXPECT_EQ(readAll(QDir(books).filePath(name)), "bytes of " + name.toUtf8());
  EXPECT_EQ(readAll(QDir(outside).filePath(QStringLiteral("other.json.tmp"))), QByteArray("not the books'"));
  EXPECT_EQ(readAll(QDir(outside).filePath(QStringLiteral("deep/x.part"))), QByteArray("not the books'"));
  // Once its writer is done with it, the companion is stale like the others.
  live.close();
  EXPECT_EQ(runTask(DownloadManager::removeStaleCompanions()), 1);
  EXPECT_FALSE(QFileInfo::exists(live.fileName()));
  // Nothing to do, and no books folder at all: no failure.
  EXPECT_EQ(runTask(DownloadManager::removeStaleCompanions()), 0);
  ASSERT_TRUE(QDir(books).removeRecursively());
  EXPECT_EQ(runTask(DownloadManager::removeStaleCompanions()), 0);
}

TEST_F(StaleCompanionsTest, ADocumentRewriteKilledHalfwayLeavesNoCompanionAfterTheNextStart) {
  using kill::documentFor;
  using kill::kDocumentBook;
  using kill::kDocumentBytes;
  const QString document = DownloadManager::documentPath(AppPaths::applicationSupport(), kDocumentBook);
  const QString companion = AtomicFile::companionPath(document);
  QRandomGenerator random(QRandomGenerator::global()->generate());
  int kills = 0;
  int cut = 0;
  // Until a few kills have landed inside a rewrite, within a bound.
  for (qint64 first = 0; kills < 40 && cut < 3; first += 1000) {
    WriterProcess writer(
        {QStringLiteral("write"), QStringLiteral("book_document"), folders_.root(), QString::number(first)});
    ASSERT_TRUE(writer.waitForLine(QStringLiteral("B %1").arg(first + 1))) << writer.transcript().toStdString();
    QThread::msleep(random.bounded(0u, 40u));
    writer.kill();
    ++kills;
    if (!QFileInfo::exists(companion)) continue;
    ++cut;
    ASSERT_TRUE(runTask(DownloadManager::removeStaleCompanions()) >= 1);
    EXPECT_FALSE(QFileInfo::exists(companion));
    EXPECT_EQ(filesUnder(booksFolder()), QStringList{kDocumentBook + QStringLiteral("/segments/book_segments.json")});
    // The document is a whole one that the writer had finished.
    const QByteArray bytes = readAll(document);
    ASSERT_EQ(bytes.size(), kDocumentBytes);
    const qint64 op = bytes.mid(6, bytes.indexOf(',') - 6).toLongLong();
    EXPECT_GE(op, first);
    EXPECT_TRUE(bytes == documentFor(op));
  }
  std::cout << kills << " kills, " << cut << " inside a rewrite" << std::endl;
  EXPECT_GE(cut, 1) << "no kill landed inside a rewrite in " << kills << " kills";
}

}  // namespace
}  // namespace maralen::testing
