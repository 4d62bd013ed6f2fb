/*
 * Tests the preferences store against the JSON file behind it. Reads answer from memory, and a
 * write shows there only once the file has been replaced, so a failed write changes nothing. Many
 * tests load the file a second time, or parse it directly, to compare the disk with what the store
 * answers. Contents that are not a JSON object are moved aside and the store starts empty, but a
 * path that cannot be read at all makes the load fail.
 */
#include "storage/platform_preferences.h"
#include "storage_test_support.h"
#include "utils/json.h"
#include "warning_capture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace maralen::testing {
namespace {

class PlatformPreferencesTest : public StorageTest {
 protected:
  // Goes past getInstance(), whose repeated calls answer one shared object, so that a test can
  // read the file again as a new start would.
  std::shared_ptr<PlatformPreferences> load() { return runTask(PlatformPreferences::load(path())); }
  QString path() const { return PlatformPreferences::defaultFilePath(); }
};

TEST_F(PlatformPreferencesTest, LivesInTheApplicationSupportFolder) {
  std::shared_ptr<PlatformPreferences> prefs = runTask(PlatformPreferences::getInstance());
  EXPECT_EQ(prefs->filePath(), supportPath(QStringLiteral("shared_preferences.json")));
  EXPECT_EQ(runTask(PlatformPreferences::getInstance()).get(), prefs.get());
}

TEST_F(PlatformPreferencesTest, TypesSurviveTheFileExactly) {
  {
    std::shared_ptr<PlatformPreferences> prefs = load();
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("text"), QStringLiteral("Сәлем"))));
    // The greatest qint64, 9223372036854775807, has no exact double. If the number passed through
    // a double on its way to the file or back, it would come back changed.
    ASSERT_TRUE(runTask(prefs->setInt(QStringLiteral("int"), std::numeric_limits<qint64>::max())));
    // A whole real is the hard case. Written as "3" it would come back as an integer, so the file
    // must say "3.0".
    ASSERT_TRUE(runTask(prefs->setDouble(QStringLiteral("real"), 3.0)));
    ASSERT_TRUE(runTask(prefs->setBool(QStringLiteral("flag"), true)));
    ASSERT_TRUE(runTask(prefs->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")})));
    ASSERT_TRUE(runTask(prefs->setStringList(QStringLiteral("empty"), {})));
  }
  const Json file = parseJson(readAll(path()));
  EXPECT_TRUE(file["int"].is_number_integer());
  EXPECT_TRUE(file["real"].is_number_float());
  EXPECT_EQ(dumpJson(file["real"]), "3.0");

  std::shared_ptr<PlatformPreferences> prefs = load();
  EXPECT_EQ(prefs->getString(QStringLiteral("text")), QStringLiteral("Сәлем"));
  EXPECT_EQ(prefs->getInt(QStringLiteral("int")), std::numeric_limits<qint64>::max());
  EXPECT_EQ(prefs->getDouble(QStringLiteral("real")), 3.0);
  EXPECT_FALSE(prefs->getInt(QStringLiteral("real")));  // a real is not an integer
  // The widening to double rounds this value, so the expected side goes through the same
  // conversion.
  EXPECT_EQ(prefs->getDouble(QStringLiteral("int")), double(std::numeric_limits<qint64>::max()));
  EXPECT_EQ(prefs->getBool(QStringLiteral("flag")), true);
  EXPECT_EQ(prefs->getStringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // An empty list is a stored value and differs from the empty optional that a missing key gives.
  EXPECT_EQ(prefs->getStringList(QStringLiteral("empty")), QStringList());
  EXPECT_FALSE(prefs->getString(QStringLiteral("int")));  // no silent conversions
  EXPECT_EQ(prefs->getKeys().size(), 6);
}

TEST_F(PlatformPreferencesTest, AValueIsReadableOnlyOnceItIsOnDisk) {
  std::shared_ptr<PlatformPreferences> prefs = load();
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("k"), QStringLiteral("old"))));
  // The task starts when it is made, so the write is already under way here. It has not been
  // awaited, and until it finishes a read must answer the old value.
  QCoro::Task<bool> write = prefs->setString(QStringLiteral("k"), QStringLiteral("new"));
  EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("old"));
  EXPECT_TRUE(runTask(write));
  EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("new"));
  EXPECT_TRUE(readAll(path()).contains("new"));
}

TEST_F(PlatformPreferencesTest, WritesIssuedTogetherAllLandInOrder) {
  std::shared_ptr<PlatformPreferences> prefs = load();
  std::vector<QCoro::Task<bool>> writes;
  // None of these is awaited before the next is issued. They must land in the order of issue, so
  // that 49 is the value that stays.
  for (int i = 0; i < 50; ++i) writes.push_back(prefs->setInt(QStringLiteral("n"), i));
  writes.push_back(prefs->setString(QStringLiteral("last"), QStringLiteral("x")));
  // If the removal overtook the write just before it, "last" would still be there at the end.
  writes.push_back(prefs->remove(QStringLiteral("last")));
  for (QCoro::Task<bool>& write : writes) EXPECT_TRUE(runTask(write));
  EXPECT_EQ(prefs->getInt(QStringLiteral("n")), 49);
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("last")));
  // A fresh load shows that the file ended on the same value as the memory.
  EXPECT_EQ(load()->getInt(QStringLiteral("n")), 49);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(QDir(AppPaths::applicationSupport()).entryList(QDir::Files), QStringList{"shared_preferences.json"});
}

TEST_F(PlatformPreferencesTest, AFileThatIsNotAJsonObjectIsMovedAsideAndTheStoreStartsEmpty) {
  // The cases are an empty file, JSON that breaks off, valid JSON whose top level is an array, and
  // bytes that are not UTF-8. All four count as damage.
  for (const QByteArray& bad :
       {QByteArray(""), QByteArray("{\"half\": "), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
    SCOPED_TRACE(bad.toStdString());
    for (const QString& old : QDir(AppPaths::applicationSupport()).entryList({QStringLiteral("*.corrupt-*")}))
      ASSERT_TRUE(QFile::remove(supportPath(old)));
    writeAll(path(), bad);
    WarningCapture warnings;
    std::shared_ptr<PlatformPreferences> prefs = load();
    EXPECT_TRUE(prefs->getKeys().isEmpty());
    EXPECT_EQ(warnings.matching(QStringLiteral("[Prefs] the preferences file is damaged")).size(), 1);
    // Kept aside untouched, so the next write cannot destroy it.
    EXPECT_FALSE(QFileInfo::exists(path()));
    const QStringList aside =
        QDir(AppPaths::applicationSupport()).entryList({QStringLiteral("shared_preferences.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(supportPath(aside[0])), bad);
    ASSERT_TRUE(runTask(prefs->setBool(QStringLiteral("b"), true)));
    EXPECT_EQ(parseJson(readAll(path())), Json({{"b", true}}));
    EXPECT_EQ(readAll(supportPath(aside[0])), bad);
  }
}

TEST_F(PlatformPreferencesTest, EntriesOfOtherShapesAreKeptButNotTyped) {
  writeAll(path(), R"({"nested":{"a":1},"mixed":["a",1],"nothing":null,"kept":"yes"})");
  std::shared_ptr<PlatformPreferences> prefs = load();
  // A list reads as a string list only if every item is a string. The 1 in it makes the whole read
  // answer nothing, not a shortened list.
  EXPECT_FALSE(prefs->getStringList(QStringLiteral("mixed")));
  EXPECT_TRUE(prefs->containsKey(QStringLiteral("nested")));
  // Any write replaces the whole file, so the entries that no typed getter can read must be
  // carried over. The checks below look for them in the new file.
  ASSERT_TRUE(runTask(prefs->setInt(QStringLiteral("added"), 1)));
  const Json file = parseJson(readAll(path()));
  EXPECT_EQ(file["nested"], Json({{"a", 1}}));
  EXPECT_EQ(file["mixed"], Json::parse(R"(["a",1])"));
  EXPECT_TRUE(file["nothing"].is_null());
  // A typed write may still replace such an entry: the nested object gives way to plain text.
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("nested"), QStringLiteral("flat"))));
  EXPECT_EQ(load()->getString(QStringLiteral("nested")), QStringLiteral("flat"));
}

TEST_F(PlatformPreferencesTest, AFailedWriteAnswersFalseAndChangesNothing) {
  std::shared_ptr<PlatformPreferences> prefs = load();
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("k"), QStringLiteral("kept"))));
  // A folder in the file's place: the replacement cannot be renamed onto it.
  ASSERT_TRUE(QFile::remove(path()));
  ASSERT_TRUE(QDir().mkpath(path()));
  EXPECT_FALSE(runTask(prefs->setString(QStringLiteral("k"), QStringLiteral("lost"))));
  // The file is gone from the disk, yet the old value still answers, because reads come from
  // memory and the failed write never reached it.
  EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("kept"));
  EXPECT_FALSE(runTask(prefs->setDouble(QStringLiteral("nan"), std::nan(""))));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("nan")));
}

TEST_F(PlatformPreferencesTest, AnUnreadableFileFailsTheLoad) {
  // A folder under the file's name exists but cannot be read as a file. That is not treated as
  // damaged contents: the load throws instead of starting empty.
  ASSERT_TRUE(QDir().mkpath(path()));
  EXPECT_THROW(load(), AppError);
}

}  // namespace
}  // namespace maralen::testing
