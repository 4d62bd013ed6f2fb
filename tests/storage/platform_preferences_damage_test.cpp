/*
 * Damages a real preferences file in several ways and loads it again. The load must start empty,
 * move the damaged file aside and give one warning that names the copy. The next write then makes
 * a new file, and the copy keeps its bytes. A last test loads a whole file repeatedly and expects
 * no copy.
 */
#include "storage/platform_preferences.h"
#include "storage_test_support.h"
#include "utils/json.h"
#include "warning_capture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

class PreferencesDamageTest : public StorageTest {
 protected:
  QString path() const { return PlatformPreferences::defaultFilePath(); }
  // Matched by a pattern, because the end of the copy's name is not fixed here.
  QStringList asideCopies() const {
    return QDir(AppPaths::applicationSupport()).entryList({QStringLiteral("shared_preferences.json.corrupt-*")});
  }
};

// What a start after damage must not destroy: the identities, the cached
// user and the token flags.
TEST_F(PreferencesDamageTest, ADamagedFileIsKeptAsideReportedAndNeverOverwritten) {
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
  };
  const std::vector<Case> cases = {
      {"cut in half", [](QByteArray b) { return b.left(b.size() / 2); }},
      {"cut by one byte", [](QByteArray b) { return b.chopped(1); }},
      {"emptied", [](QByteArray) { return QByteArray(); }},
      {"a quote flipped",
       [](QByteArray b) {
         // The quote is 0x22 and becomes 0x23, "#", so the first key no longer starts as a JSON
         // string.
         b[b.indexOf('"')] = char('"' ^ 0x01);
         return b;
       }},
      {"a brace flipped",
       [](QByteArray b) {
         // The opening brace 0x7B becomes 0x5B, "[", so the text starts as an array but still
         // holds keys and ends with a brace.
         b[0] = char(b[0] ^ 0x20);
         return b;
       }},
      {"a byte of a text flipped into broken UTF-8",
       [](QByteArray b) {
         // 0xD2 is the first of the two UTF-8 bytes of "Қ" in user_data, and 0xFF occurs nowhere
         // in valid UTF-8. The JSON structure around it stays whole.
         b[b.indexOf("\xd2")] = char(0xff);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies from the case before would spoil the count of exactly one below.
    for (const QString& old : asideCopies()) ASSERT_TRUE(QFile::remove(supportPath(old)));
    {
      // The block ends this first instance before the file is damaged, so the second load has only
      // the disk to go by.
      std::shared_ptr<PlatformPreferences> prefs = runTask(PlatformPreferences::load(path()));
      ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("device_id"), QStringLiteral("dev-1"))));
      ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("install_id"), QStringLiteral("inst-1"))));
      ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("user_data"), QStringLiteral("{\"name\":\"Қанат\"}"))));
      ASSERT_TRUE(runTask(prefs->setBool(QStringLiteral("native_auth_token_blocked"), true)));
    }
    const QByteArray damaged = c.damage(readAll(path()));
    writeAll(path(), damaged);

    WarningCapture warnings;
    std::shared_ptr<PlatformPreferences> prefs = runTask(PlatformPreferences::load(path()));
    EXPECT_TRUE(prefs->getKeys().isEmpty());
    EXPECT_EQ(warnings.matching(QStringLiteral("[Prefs] the preferences file is damaged")).size(), 1)
        << warnings.messages().join(u'\n').toStdString();
    ASSERT_EQ(asideCopies().size(), 1);
    EXPECT_TRUE(warnings.messages().join(u'\n').contains(asideCopies()[0]));

    // The next write starts a new file; the damaged one stays as it was.
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("device_id"), QStringLiteral("dev-2"))));
    // Only the new key is in the file: nothing was salvaged from the damaged one.
    EXPECT_EQ(parseJson(readAll(path())), Json({{"device_id", "dev-2"}}));
    EXPECT_EQ(readAll(supportPath(asideCopies()[0])), damaged);
  }
}

TEST_F(PreferencesDamageTest, AWholeFileIsNeverMovedAside) {
  {
    std::shared_ptr<PlatformPreferences> prefs = runTask(PlatformPreferences::load(path()));
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("device_id"), QStringLiteral("dev-1"))));
  }
  for (int start = 0; start < 3; ++start)
    EXPECT_EQ(runTask(PlatformPreferences::load(path()))->getString(QStringLiteral("device_id")),
              QStringLiteral("dev-1"));
  EXPECT_TRUE(asideCopies().isEmpty());
}

}  // namespace
}  // namespace maralen::testing
