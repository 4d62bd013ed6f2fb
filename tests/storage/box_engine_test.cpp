/*
 * Runs the box engine on real files: values are put, the boxes closed, the file checked or
 * altered, and the box opened again to see what it kept. The engine is one instance for the whole
 * process and hands back a box that is still open. A test that wants the file itself read again
 * therefore calls closeAll first.
 */
#include "storage/box_engine.h"
#include "storage/box_file.h"
#include "storage/file_system_error.h"
#include "storage_test_support.h"
#include "warning_capture.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class BoxEngineTest : public StorageTest {
 protected:
  BoxEngineTest() { BoxEngine::instance().init(AppPaths::documents()); }

  std::shared_ptr<Box> open(const char* name = "test_box") {
    return runTask(BoxEngine::instance().openBox(QString::fromLatin1(name)));
  }
  void closeAll() { runTask(BoxEngine::instance().closeAll()); }
  // Box and lock file share the box's name in the documents folder; the tests that alter files on
  // disk depend on this naming.
  QString boxPath(const char* name = "test_box") { return documentsPath(QString::fromLatin1(name) + ".box"); }
  QString lockPath(const char* name = "test_box") { return documentsPath(QString::fromLatin1(name) + ".lock"); }
};

TEST_F(BoxEngineTest, ValuesOfEveryTypeSurviveReopening) {
  // Each қ takes two bytes in UTF-8 as in UTF-16, so this one value is about 400,000 bytes.
  const QString big(200000, QChar(u'қ'));
  {
    std::shared_ptr<Box> box = open();
    runTask(box->put(QStringLiteral("text"), QStringLiteral("Қазақ тілі")));
    // This is -(2^53 + 1), which a double cannot hold: a trip through one would give back a value
    // ending in 992.
    runTask(box->put(QStringLiteral("int"), qint64(-9007199254740993)));
    runTask(box->put(QStringLiteral("real"), 2.5));
    runTask(box->put(QStringLiteral("flag"), false));
    runTask(box->put(QStringLiteral("list"), QStringList{QStringLiteral("a"), QString()}));
    runTask(box->put(QStringLiteral("big"), big));
    runTask(box->put(QStringLiteral("gone"), QStringLiteral("x")));
    runTask(box->remove(QStringLiteral("gone")));
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
    closeAll();
  }
  EXPECT_FALSE(QFileInfo::exists(lockPath()));
  std::shared_ptr<Box> box = open();
  EXPECT_EQ(*box->get(QStringLiteral("text")), KvValue(QStringLiteral("Қазақ тілі")));
  EXPECT_EQ(*box->get(QStringLiteral("int")), KvValue(qint64(-9007199254740993)));
  EXPECT_EQ(*box->get(QStringLiteral("real")), KvValue(2.5));
  EXPECT_EQ(*box->get(QStringLiteral("flag")), KvValue(false));
  EXPECT_EQ(*box->get(QStringLiteral("list")), KvValue(QStringList{QStringLiteral("a"), QString()}));
  EXPECT_EQ(*box->get(QStringLiteral("big")), KvValue(big));
  EXPECT_EQ(box->get(QStringLiteral("gone")), nullptr);
  // Seven keys were put and "gone" was removed, which leaves six.
  EXPECT_EQ(box->keys().size(), 6);
}

TEST_F(BoxEngineTest, OpeningTwiceInOneProcessGivesTheSameBox) {
  std::shared_ptr<Box> first = open();
  EXPECT_EQ(open().get(), first.get());
}

TEST_F(BoxEngineTest, AWriteBecomesVisibleOnlyOnceOnDisk) {
  std::shared_ptr<Box> box = open();
  runTask(box->put(QStringLiteral("k"), QStringLiteral("old")));
  // The task is kept, not run to its end, so the next line looks at the box while the write is
  // still pending.
  QCoro::Task<void> write = box->put(QStringLiteral("k"), QStringLiteral("new"));
  EXPECT_EQ(*box->get(QStringLiteral("k")), KvValue(QStringLiteral("old")));
  runTask(write);
  EXPECT_EQ(*box->get(QStringLiteral("k")), KvValue(QStringLiteral("new")));
}

TEST_F(BoxEngineTest, ARecordCutOffByACrashIsDroppedAndTheRestKept) {
  {
    std::shared_ptr<Box> box = open();
    runTask(box->put(QStringLiteral("a"), QStringLiteral("1")));
    runTask(box->put(QStringLiteral("b"), QStringLiteral("2")));
    closeAll();
  }
  const qint64 whole = QFileInfo(boxPath()).size();
  // The explicit 6 matters: without it QByteArray would stop at the first zero byte and keep just
  // one byte.
  for (const QByteArray& tail : {QByteArray("\x20\x00\x00\x00\x11\x22", 6), QByteArray(40, '\0')}) {
    SCOPED_TRACE(tail.size());
    {
      QFile file(boxPath());
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write(tail);
    }
    std::shared_ptr<Box> box = open();
    EXPECT_EQ(*box->get(QStringLiteral("a")), KvValue(QStringLiteral("1")));
    EXPECT_EQ(*box->get(QStringLiteral("b")), KvValue(QStringLiteral("2")));
    // Writing after the recovery shows that the new record lands where it can be read again. Were
    // the torn tail still in front of it, the reopening below could lose "c".
    runTask(box->put(QStringLiteral("c"), QStringLiteral("3")));
    closeAll();
    EXPECT_GT(QFileInfo(boxPath()).size(), whole);
    std::shared_ptr<Box> again = open();
    EXPECT_EQ(*again->get(QStringLiteral("c")), KvValue(QStringLiteral("3")));
    // Removes "c" so that the next round starts with "a" and "b" alone.
    runTask(again->remove(QStringLiteral("c")));
    closeAll();
  }
}

TEST_F(BoxEngineTest, DamageBeforeTheLastRecordIsReportedKeptAsideAndTheRestRecovered) {
  {
    std::shared_ptr<Box> box = open();
    runTask(box->put(QStringLiteral("a"), QStringLiteral("first")));
    runTask(box->put(QStringLiteral("b"), QStringLiteral("second")));
    closeAll();
  }
  QByteArray bytes = readAll(boxPath());
  // Offset 21 skips the 8-byte file header and the record's 8-byte head, so the head stays whole.
  // XOR with a nonzero mask changes the byte whatever it was.
  bytes[8 + 8 + 5] = char(bytes[8 + 8 + 5] ^ 0x55);  // inside the first record's payload
  writeAll(boxPath(), bytes);
  // Set up before the box opens, because the damage is reported during opening.
  WarningCapture warnings;
  std::shared_ptr<Box> box = open();
  // The damaged record is gone; the whole one behind it is not.
  EXPECT_EQ(box->get(QStringLiteral("a")), nullptr);
  EXPECT_EQ(*box->get(QStringLiteral("b")), KvValue(QStringLiteral("second")));
  EXPECT_EQ(warnings.matching(QStringLiteral("test_box.box is damaged")).size(), 1)
      << warnings.messages().join(u'\n').toStdString();
  // The damaged file is kept, byte for byte.
  const QStringList aside = QDir(AppPaths::documents()).entryList({QStringLiteral("test_box.box.corrupt-*")});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(readAll(documentsPath(aside[0])), bytes);
}

TEST_F(BoxEngineTest, AFileOfAnotherKindIsRefused) {
  writeAll(boxPath(), "not a box at all");
  EXPECT_THROW(open(), FormatError);
  // Refusal must leave the file as it was. Its 16 bytes are more than a whole header, unlike a
  // header cut short, which starts an empty box.
  EXPECT_EQ(readAll(boxPath()), QByteArray("not a box at all"));
}

TEST_F(BoxEngineTest, ALockFileThatNobodyHoldsIsLockedAgain) {
  // What a crashed run leaves: the file, without its process.
  writeAll(lockPath(), "4242");
  std::shared_ptr<Box> box = open();
  ASSERT_TRUE(box->isOpen());
  runTask(box->put(QStringLiteral("k"), qint64(1)));
  // The comparison is exact, so the old "4242" has to be replaced by this process's id, not added
  // to.
  EXPECT_EQ(readAll(lockPath()), QByteArray::number(QCoreApplication::applicationPid()));
  closeAll();
  EXPECT_FALSE(QFileInfo::exists(lockPath()));
}

TEST_F(BoxEngineTest, ManyOverwritesAreCompactedAway) {
  const QString value(16384, QChar(u'x'));
  std::shared_ptr<Box> box = open();
  // With i % 3, 120 writes go to three keys and 117 of the records are dead at the end. The last
  // writes are 117 to k0, 118 to k1 and 119 to k2, which the reads below expect.
  for (int i = 0; i < 120; ++i) runTask(box->put(QStringLiteral("k%1").arg(i % 3), value + QString::number(i)));
  closeAll();
  // Written as they came, the log would hold 120 values of 16 KiB (about
  // 2 MiB); compacted, at most the threshold of dead records plus the three
  // live ones remain.
  EXPECT_LT(QFileInfo(boxPath()).size(), BoxFile::kCompactionThreshold + 4 * 16384);
  std::shared_ptr<Box> reopened = open();
  EXPECT_EQ(*reopened->get(QStringLiteral("k2")), KvValue(value + QStringLiteral("119")));
  EXPECT_EQ(*reopened->get(QStringLiteral("k0")), KvValue(value + QStringLiteral("117")));
  EXPECT_FALSE(QFileInfo::exists(boxPath() + ".tmp"));
}

TEST_F(BoxEngineTest, UnsafeBoxNamesAreRefused) {
  // The name becomes part of a file path, so one with a separator could lead out of the documents
  // folder.
  for (const char* name : {"../escape", "a/b", "", ".hidden"}) EXPECT_THROW(open(name), FormatError) << name;
}

TEST_F(BoxEngineTest, AClosedBoxRefusesWrites) {
  std::shared_ptr<Box> box = open();
  runTask(box->close());
  // The pointer outlives the close, so the box itself has to refuse; the error surfaces when the
  // task is run.
  EXPECT_THROW(runTask(box->put(QStringLiteral("k"), qint64(1))), StateError);
}

}  // namespace
}  // namespace maralen::testing
