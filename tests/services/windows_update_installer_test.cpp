/*
 * Writes a result file, or none, for each case and asks twice whether the previous update failed.
 * Only a JSON object whose success is the boolean false counts as a failure, and the first call
 * removes the file whatever it held.
 */
#include "services/windows_update_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace maralen::testing {
namespace {

TEST(WindowsUpdateInstaller, OnlyAResultSayingNoSuccessIsAFailureAndTheFileIsConsumed) {
  struct Case {
    const char* what;
    std::optional<QByteArray> file;
    bool failed;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"success false", R"({"success": false, "message": "locked"})", true},
      {"success true", R"({"success": true})", false},
      {"success as text", R"({"success": "false"})", false},
      {"not JSON", "{ half", false},
      {"a list", "[false]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = WindowsUpdateInstaller::resultPath();
    if (c.file) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // The local QFile closes at the end of this block, so the bytes are on disk before the
      // result is read.
      out.write(*c.file);
    }
    EXPECT_EQ(WindowsUpdateInstaller::consumePreviousFailure(), c.failed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(WindowsUpdateInstaller::consumePreviousFailure());  // read once
  }
}

}  // namespace
}  // namespace maralen::testing
