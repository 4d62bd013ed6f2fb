#include "storage/box_engine.h"
#include "storage_test_support.h"
#include "warning_capture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QByteArray fixture(const char* name) {
  const QString root = qEnvironmentVariable("MARALEN_SOURCE_DIR");
  EXPECT_FALSE(root.isEmpty()) << "MARALEN_SOURCE_DIR is not set";
  const QString path = QDir(root).filePath(QStringLiteral("tests/data/storage/box/") + QString::fromLatin1(name));
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  return readAll(path);
}

class BoxDamageTest : public StorageTest {
 protected:
  BoxDamageTest() { BoxEngine::instance().init(AppPaths::documents()); }

  std::shared_ptr<Box> open() { return runTask(BoxEngine::instance().openBox(QStringLiteral("test_box"))); }
  void closeAll() { runTask(BoxEngine::instance().closeAll()); }
  QString boxPath() const { return documentsPath(QStringLiteral("test_box.box")); }
  QStringList asideCopies() const {
    return QDir(AppPaths::documents()).entryList({QStringLiteral("test_box.box.corrupt-*")});
  }
  static std::map<QString, KvValue> contents(const Box& box) {
    std::map<QString, KvValue> all;
    for (const QString& key : box.keys()) all.emplace(key, *box.get(key));
    return all;
  }
};

std::map<QString, KvValue> sixValues() {
  std::map<QString, KvValue> values;
  for (int i = 0; i < 6; ++i) values.emplace(QStringLiteral("k%1").arg(i), KvValue(QStringLiteral("value %1").arg(i)));
  return values;
}

// Records whose length field runs past the end of the file, with whole
// records behind them: the file must not be cut there.
TEST_F(BoxDamageTest, ALengthRunningPastTheEndWithRecordsBehindItKeepsThemAll) {
  struct Case {
    const char* file;
    std::map<QString, KvValue> expected;
  };
  const std::vector<Case> cases = {
      // Only the length field is damaged: the record itself is recovered.
      {"B1-first-record-length-0xFFFFFF00.box", sixValues()},
      {"B1-4th-record-length-0xFFFFFF00.box", sixValues()},
      // A stray byte before a record that deletes "a": nothing to keep, but
      // the file is still kept aside and the damage reported.
      {"min-huge-length-drops-records", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    closeAll();
    for (const QString& old : asideCopies()) ASSERT_TRUE(QFile::remove(documentsPath(old)));
    const QByteArray damaged = fixture(c.file);
    writeAll(boxPath(), damaged);

    WarningCapture warnings;
    std::shared_ptr<Box> box = open();
    EXPECT_EQ(contents(*box), c.expected);
    EXPECT_EQ(warnings.matching(QStringLiteral("test_box.box is damaged")).size(), 1)
        << warnings.messages().join(u'\n').toStdString();
    ASSERT_EQ(asideCopies().size(), 1);
    EXPECT_EQ(readAll(documentsPath(asideCopies()[0])), damaged);

    // The box goes on from what was kept, and the next start finds it whole.
    runTask(box->put(QStringLiteral("after"), qint64(7)));
    closeAll();
    std::map<QString, KvValue> expected = c.expected;
    expected.emplace(QStringLiteral("after"), KvValue(qint64(7)));
    WarningCapture quiet;
    EXPECT_EQ(contents(*open()), expected);
    EXPECT_TRUE(quiet.matching(QStringLiteral("[Box]")).isEmpty()) << quiet.messages().join(u'\n').toStdString();
    EXPECT_EQ(asideCopies().size(), 1);
  }
}

TEST_F(BoxDamageTest, AnUnfinishedLastRecordAloneIsCutAndNothingIsKeptAside) {
  {
    std::shared_ptr<Box> box = open();
    runTask(box->put(QStringLiteral("a"), QStringLiteral("1")));
    runTask(box->put(QStringLiteral("b"), QStringList{QStringLiteral("x")}));
    closeAll();
  }
  const QByteArray whole = readAll(boxPath());
  // The first 15 of the 20 bytes of a record: its head promises more.
  writeAll(boxPath(), whole + whole.mid(8, 15));
  std::shared_ptr<Box> box = open();
  EXPECT_EQ(box->keys().size(), 2);
  EXPECT_EQ(readAll(boxPath()), whole);
  EXPECT_TRUE(asideCopies().isEmpty());
}

TEST_F(BoxDamageTest, AHeaderCutShortByACrashStartsAnEmptyBox) {
  writeAll(boxPath(), "MRLN");
  std::shared_ptr<Box> box = open();
  EXPECT_TRUE(box->keys().isEmpty());
  runTask(box->put(QStringLiteral("k"), true));
  closeAll();
  EXPECT_EQ(*open()->get(QStringLiteral("k")), KvValue(true));
  EXPECT_TRUE(asideCopies().isEmpty());
}

TEST_F(BoxDamageTest, ACompactionCutShortLeavesNoCompanionBehind) {
  writeAll(boxPath() + ".tmp", "half a compaction");
  open();
  EXPECT_FALSE(QFileInfo::exists(boxPath() + ".tmp"));
}

}  // namespace
}  // namespace maralen::testing
