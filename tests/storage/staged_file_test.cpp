/*
 * Tests a file that is written under a hidden companion name and gets its final name when it is
 * complete. Each case writes or copies into a StagedFile, tries publishAs(), and then lists the
 * folder, so leftovers show up as well as wrong contents.
 */
#include "storage/staged_file.h"

#include "storage/file_system_error.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace maralen::testing {
namespace {

class StagedFileTest : public ::testing::Test {
 protected:
  QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
  QStringList entries() const {
    // Companion names begin with a dot, so without the Hidden filter a leftover would go unseen
    // and the listings would prove nothing.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QTemporaryDir dir;
};

TEST_F(StagedFileTest, TheFileAppearsWholeUnderAFreeName) {
  // Held in an optional so that reset() can destroy it before the folder is listed.
  std::optional<StagedFile> staged(std::in_place, dir.path());
  staged->write("first ");
  staged->write("second");
  const QString companion = staged->companionPath();
  EXPECT_TRUE(QFileInfo(companion).fileName().startsWith(u'.'));
  EXPECT_EQ(entries(), QStringList({QFileInfo(companion).fileName()})) << "nothing has the final name yet";
  ASSERT_TRUE(staged->publishAs(at("out.bin")));
  staged.reset();
  EXPECT_EQ(readAll(at("out.bin")), "first second");
  EXPECT_EQ(entries(), QStringList({"out.bin"}));
}

TEST_F(StagedFileTest, AnExistingFileIsNeverReplaced) {
  writeAll(at("taken.bin"), "keep me");
  writeAll(at("also-taken.bin"), "me too");
  {
    StagedFile staged(dir.path());
    staged.write("new");
    // A refused name does not use up the staged file: the same object tries two taken names and
    // then succeeds with a free one.
    EXPECT_FALSE(staged.publishAs(at("taken.bin")));
    EXPECT_FALSE(staged.publishAs(at("also-taken.bin")));
    EXPECT_TRUE(staged.publishAs(at("free.bin")));
  }
  EXPECT_EQ(readAll(at("taken.bin")), "keep me");
  EXPECT_EQ(readAll(at("also-taken.bin")), "me too");
  EXPECT_EQ(readAll(at("free.bin")), "new");
  EXPECT_EQ(entries(), QStringList({"also-taken.bin", "free.bin", "taken.bin"}));
}

TEST_F(StagedFileTest, AnUnpublishedFileLeavesNothingBehind) {
  {
    StagedFile staged(dir.path());
    staged.write("abandoned");
  }
  {
    StagedFile staged(dir.path());
    // The companion exists before the source is opened, so a failed copy has something to clean
    // up.
    EXPECT_THROW(staged.copyFrom(at("no-such-source")), FileSystemError);
  }
  {
    StagedFile staged(dir.path());
    writeAll(at("taken.bin"), "x");
    EXPECT_FALSE(staged.publishAs(at("taken.bin")));
  }
  EXPECT_EQ(entries(), QStringList({"taken.bin"}));
  EXPECT_THROW({ StagedFile staged(at("missing/folder")); }, FileSystemError);
}

TEST_F(StagedFileTest, ACopyCarriesEveryByteOfALargeSource) {
  // 3145745 bytes, 17 more than three whole MiB, so a copy made in blocks also has to carry a
  // short last one.
  QByteArray source(3 * (1 << 20) + 17, '\0');
  // The pattern repeats after 251 bytes, which divides no power of two, so blocks that were
  // swapped or repeated would not match.
  for (qsizetype i = 0; i < source.size(); ++i) source[i] = char(i * 31 % 251);
  writeAll(at("source.bin"), source);
  StagedFile staged(dir.path());
  staged.copyFrom(at("source.bin"));
  ASSERT_TRUE(staged.publishAs(at("copy.bin")));
  EXPECT_EQ(readAll(at("copy.bin")), source);
  EXPECT_EQ(readAll(at("source.bin")), source);
}

}  // namespace
}  // namespace maralen::testing
