/*
 * Holds the content cache store to its on-disk format from both sides: the bytes a write leaves,
 * and what a start makes of files put there by hand. Tests place files with writeAll(), then call
 * start(), which loads a new store from the folder, so what it returns has come from disk. Damage
 * to one key's file must cost that key alone, be reported once, and stay in place until the key is
 * written again.
 */
#include "content_cache_file.h"
#include "storage/content_cache_store_io.h"
#include "storage/file_system_error.h"
#include "storage/shared_prefs_store.h"
#include "storage_test_support.h"
#include "warning_capture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

class ContentCacheFileTest : public StorageTest {
 protected:
  QString folder() const { return supportPath(QStringLiteral("content_cache_v1")); }
  QString file(const QString& key) const { return QDir(folder()).filePath(contentCacheFileName(key)); }

  // Stands for a restart of the program. withNativeContentCache() can also hand back the plain
  // preferences, hence the cast to the store that works with files. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<FileContentCacheStore> start() {
    PlatformPreferences::resetForTests();
    std::shared_ptr<FileContentCacheStore> store = std::dynamic_pointer_cast<FileContentCacheStore>(
        runTask(withNativeContentCache(runTask(SharedPrefsStore::create()))));
    EXPECT_TRUE(store);
    return store;
  }

  const QString damagedKey = QStringLiteral("offline.home_snapshot.v2");
  const QString otherKey = QStringLiteral("article.cache.9");
};

TEST_F(ContentCacheFileTest, AValueFileIsThePlainUtf8OfItsTextAndNothingElse) {
  const struct {
    const char* name;
    QString value;
  } cases[] = {
      {"a small text", QStringLiteral("{\"title\":\"Абай\"}")},
      {"the empty text", QString()},
      {"a leading U+FEFF", QString(QChar(0xFEFF)) + QStringLiteral("[\"қ\"]")},
      {"a pair of surrogates", QStringLiteral("😀 ә")},
      // Written on a worker, a chunk at a time; a pair across two chunks.
      {"a large text", QString(65535, QChar(u'ө')) + QStringLiteral("😀") + QString(10000, QChar(u'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(runTask(start()->setString(damagedKey, c.value)));
    const QByteArray bytes = readAll(file(damagedKey));
    // The large text makes 65535 * 2 + 4 + 10000 = 141074 bytes; a failure here gives the two
    // sizes, while the next check does not print the bytes.
    EXPECT_EQ(bytes.size(), c.value.toUtf8().size());
    EXPECT_TRUE(bytes == c.value.toUtf8());
    EXPECT_EQ(start()->getString(damagedKey), c.value);
  }
}

TEST_F(ContentCacheFileTest, AFileWithTheEarlierHeaderIsReadAndWrittenPlainAtItsNextWrite) {
  for (const QString& value : {QStringLiteral("[\"a value of the version before\"]"), QString(70000, QChar(u'ә'))}) {
    SCOPED_TRACE(value.size());
    writeAll(file(damagedKey), framedFile(value.toUtf8()));
    // This key is read below but not written, so its header must outlast the rewrite of the other
    // key.
    writeAll(file(otherKey), framedFile(QByteArrayLiteral("left as it is")));
    std::shared_ptr<FileContentCacheStore> store = start();
    EXPECT_EQ(store->getString(damagedKey), value);
    EXPECT_EQ(store->getString(otherKey), QStringLiteral("left as it is"));
    // Reading alone changes no file.
    EXPECT_EQ(readAll(file(damagedKey)), framedFile(value.toUtf8()));
    ASSERT_TRUE(runTask(store->setString(damagedKey, value + QStringLiteral("!"))));
    EXPECT_TRUE(readAll(file(damagedKey)) == (value + QStringLiteral("!")).toUtf8());
    EXPECT_EQ(readAll(file(otherKey)), framedFile(QByteArrayLiteral("left as it is")));
    EXPECT_EQ(start()->getString(damagedKey), value + QStringLiteral("!"));
  }
}

// The byte 0xFF cannot occur in UTF-8, so the magic is never the start of a plain text. The cases
// leave its 8 bytes alone: the file still counts as framed and has to fail on its length or
// checksum.
TEST_F(ContentCacheFileTest, ACutOrDamagedFileWithTheEarlierHeaderIsSkippedAndReportedAndTheOtherKeysLoad) {
  struct Case {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
  };
  // The header takes 8 + 8 + 4 = 20 bytes: a cut to 20 leaves no text behind it, and a cut to 11
  // ends three bytes into the length.
  const std::vector<Case> cases = {
      {"last byte cut", [](QByteArray b) { return b.chopped(1); }},
      {"cut to the header", [](QByteArray b) { return b.left(20); }},
      {"cut inside the header", [](QByteArray b) { return b.left(11); }},
      {"one byte flipped",
       [](QByteArray b) {
         // Index 30 is byte 10 of the text. In the short value this turns 'n' (0x6E) into 'o'
         // (0x6F), in the long one D3 99 into D2 99. Length and UTF-8 stay valid, so the checksum
         // alone gives the damage away.
         b[30] = char(b[30] ^ 0x01);
         return b;
       }},
      {"grown by a byte", [](QByteArray b) { return b + 'x'; }},
  };
  // Long enough to be decoded on a worker too.
  for (const QString& value : {QStringLiteral("[\"a long enough value\"]"), QString(70000, QChar(u'ә'))}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(value.size()));
      ASSERT_TRUE(runTask(start()->setString(otherKey, QStringLiteral("intact"))));
      const QByteArray damaged = c.damage(framedFile(value.toUtf8()));
      writeAll(file(damagedKey), damaged);

      // Set up before start(), so that a warning raised while the files load is counted.
      WarningCapture warnings;
      std::shared_ptr<FileContentCacheStore> store = start();
      EXPECT_FALSE(store->getString(damagedKey));
      EXPECT_EQ(store->getString(otherKey), QStringLiteral("intact"));
      EXPECT_EQ(warnings.matching(contentCacheFileName(damagedKey)).size(), 1)
          << warnings.messages().join(u'\n').toStdString();
      // Left for the next write of the key to replace.
      EXPECT_EQ(readAll(file(damagedKey)), damaged);
      ASSERT_TRUE(runTask(store->setString(damagedKey, QStringLiteral("fresh"))));
      EXPECT_EQ(readAll(file(damagedKey)), QByteArray("fresh"));
      EXPECT_EQ(start()->getString(damagedKey), QStringLiteral("fresh"));
    }
  }
  // A plain file that is not UTF-8 (a text cut inside a character) is
  // skipped and reported the same way.
  QByteArray cut = QStringLiteral("ә").toUtf8().left(1);
  writeAll(file(damagedKey), cut);
  WarningCapture warnings;
  EXPECT_FALSE(start()->getString(damagedKey));
  EXPECT_EQ(warnings.matching(contentCacheFileName(damagedKey)).size(), 1);
}

// U+FEFF is part of the text here; a decoder that drops a leading byte order mark would return one
// character too few.
TEST_F(ContentCacheFileTest, FilesOfTheBareTextFromEarlierVersionsAreStillRead) {
  const QString value = QString(QChar(0xFEFF)) + QStringLiteral("[\"қ\"]");
  writeAll(file(damagedKey), value.toUtf8());
  EXPECT_EQ(start()->getString(damagedKey), value);
}

TEST_F(ContentCacheFileTest, CompanionsLeftByInterruptedWritesAreRemovedAtStart) {
  ASSERT_TRUE(runTask(start()->setString(damagedKey, QStringLiteral("whole"))));
  // This companion lies beside a finished value, which must win over it; the next one belongs to a
  // key without a value file.
  writeAll(file(damagedKey) + ".tmp", "the first half of a");
  writeAll(file(otherKey) + ".tmp", "");
  start();
  EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(readAll(file(damagedKey)), QByteArray("whole"));
}

TEST_F(ContentCacheFileTest, AFolderInAValueFilesPlaceFailsThatKeyAloneWithAClearError) {
  std::shared_ptr<FileContentCacheStore> store = start();
  ASSERT_TRUE(runTask(store->setString(damagedKey, QStringLiteral("before"))));
  // mkpath() cannot make a folder where a file stands, so the file goes first. The entry inside
  // lets the test see later that the folder was not emptied.
  ASSERT_TRUE(QFile::remove(file(damagedKey)));
  ASSERT_TRUE(QDir().mkpath(QDir(file(damagedKey)).filePath(QStringLiteral("inside"))));
  for (const QString& value : {QStringLiteral("small"), QString(70000, QChar(u'x'))}) {
    try {
      runTask(store->setString(damagedKey, value));
      ADD_FAILURE() << "a write onto a folder succeeded";
    } catch (const FileSystemError& error) {
      EXPECT_TRUE(error.message().contains(contentCacheFileName(damagedKey))) << error.message().toStdString();
      EXPECT_TRUE(error.message().contains(QStringLiteral("in its place"))) << error.message().toStdString();
    }
    // The value in memory outlives its deleted file, as a failed write does not replace it.
    EXPECT_EQ(store->getString(damagedKey), QStringLiteral("before"));
  }
  EXPECT_THROW(runTask(store->remove(damagedKey)), FileSystemError);
  // The folder and what it holds are not the store's to delete.
  EXPECT_TRUE(QFileInfo::exists(QDir(file(damagedKey)).filePath(QStringLiteral("inside"))));
  // Other keys write and load as ever.
  ASSERT_TRUE(runTask(store->setString(otherKey, QStringLiteral("fine"))));
  std::shared_ptr<FileContentCacheStore> next = start();
  EXPECT_EQ(next->getString(otherKey), QStringLiteral("fine"));
  EXPECT_FALSE(next->getString(damagedKey));
}

}  // namespace
}  // namespace maralen::testing
