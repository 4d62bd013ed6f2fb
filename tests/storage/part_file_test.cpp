/*
 * Checks how PartFile gathers bytes in a file beside the target and puts it in the target's place
 * on commit. A part dropped before commit is deleted and the target stays. A complete part whose
 * commit failed is kept.
 */
#include "storage/atomic_file.h"

#include "storage/file_system_error.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace maralen::testing {
namespace {

class PartFileTest : public ::testing::Test {
 protected:
  QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
  // Hidden and system files are listed too, so that no leftover escapes the comparison. Folders
  // are left out.
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QTemporaryDir dir;
};

TEST_F(PartFileTest, TheTargetChangesOnlyWhenThePartIsComplete) {
  writeAll(at("book.json"), "old");
  // The old part is longer on purpose: if it were not truncated, its tail would follow the 11
  // bytes of "new content".
  writeAll(at("book.json.part"), "left over from before, longer than the new one");
  std::optional<PartFile> part(std::in_place, at("book.json"));
  part->write("new ");
  part->write("content");
  EXPECT_EQ(part->size(), 11);
  EXPECT_EQ(part->partPath(), at("book.json.part"));
  // What has arrived is in the part already; the target is untouched.
  EXPECT_EQ(readAll(at("book.json.part")), "new content");
  EXPECT_EQ(readAll(at("book.json")), "old");
  part->commit();
  // Destroying a committed part must not delete the target that it became.
  part.reset();
  EXPECT_EQ(readAll(at("book.json")), "new content");
  EXPECT_EQ(entries(), QStringList({"book.json"}));
}

TEST_F(PartFileTest, APartDroppedBeforeItIsCompleteGoesAndTheTargetStays) {
  writeAll(at("a.mp3"), "old audio");
  {
    PartFile part(at("a.mp3"), QStringLiteral(".temp"));
    part.write("half of");
    EXPECT_EQ(part.partPath(), at("a.mp3.temp"));
  }
  EXPECT_EQ(entries(), QStringList({"a.mp3"}));
  EXPECT_EQ(readAll(at("a.mp3")), "old audio");

  PartFile discarded(at("a.mp3"));
  discarded.write("x");
  discarded.discard();
  EXPECT_EQ(entries(), QStringList({"a.mp3"}));
  // Once discarded, the object refuses further use, so a dropped part cannot be committed over the
  // target.
  EXPECT_THROW(discarded.write("y"), FileSystemError);
  EXPECT_THROW(discarded.commit(), FileSystemError);
}

TEST_F(PartFileTest, ACompletePartThatCannotTakeItsPlaceStaysWhole) {
  // A folder with something in it holds the target's name, so the part cannot be renamed onto it.
  QDir(dir.path()).mkpath(QStringLiteral("doc/inside"));
  {
    PartFile part(at("doc"));
    part.write("complete");
    EXPECT_THROW(part.commit(), FileSystemError);
  }
  // Read after the part's destructor has run, which deletes only a part that was not complete.
  EXPECT_EQ(readAll(at("doc.part")), "complete");
  EXPECT_TRUE(QFileInfo(at("doc/inside")).isDir());
  // The next write starts the part afresh.
  QDir(at("doc")).removeRecursively();
  PartFile again(at("doc"));
  again.write("v2");
  again.commit();
  EXPECT_EQ(readAll(at("doc")), "v2");
  EXPECT_EQ(entries(), QStringList({"doc"}));
}

TEST_F(PartFileTest, APartThatCannotBeOpenedIsAClearError) {
  EXPECT_THROW(PartFile(at("missing-folder/file")), FileSystemError);
  EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
}  // namespace maralen::testing
