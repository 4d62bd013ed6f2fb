/*
 * Saves images and videos into temporary folders and checks where they land, under which name, and
 * what is reported afterwards. The service takes the platform's folders and the home folder as
 * candidates and tries them in order until one accepts the file. Its last path and last error are
 * static, so they carry over from one save to the next and have to be read before another save.
 * The fixture points the environment at a temporary root and uses a virtual clock, which makes
 * time-stamped names predictable. Some tests swap in their own folder source and must put the
 * default back.
 */
#include "services/gallery_export_service.h"

#include "platform/app_paths.h"
#include "platform/save_folders.h"
#include "support/coro_helpers.h"
#include "support/temp_app_folders.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace maralen::testing {
namespace {

// Sets or unsets an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is read in the initialisers, before the body changes the variable. The name is
  // kept as a pointer, so it has to outlive this object; the string literals used here do.
  ScopedEnv(const char* name, std::optional<QByteArray> value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (wasSet_)
      qputenv(name_, previous_);
    else
      qunsetenv(name_);
  }
  // A copy would restore the variable a second time, perhaps after someone else had set it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Needed besides the old value, because qgetenv() returns an empty array both for an unset
  // variable and for an empty one.
  bool wasSet_;
  QByteArray previous_;
};

// Folders as a test says, for what the desktop cannot be made to say.
class FixedSaveFolders final : public SaveFolders {
 public:
  std::optional<QString> downloads() const override { return downloadsFolder; }
  std::optional<QString> documents() const override { return documentsFolder; }
  std::optional<QString> home() const override { return homeFolder; }
  // Left unset, a folder counts as unknown; with all three unset the service has no candidates.
  std::optional<QString> downloadsFolder, documentsFolder, homeFolder;
};

// A file that cannot be opened reads as empty, so compare with content that is not empty.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  // Creates missing parent folders, so tests can name nested paths directly.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class GalleryExportServiceTest : public ::testing::Test {
 protected:
  QString downloads() const { return AppPaths::downloads(); }
  QString documents() const { return AppPaths::documents(); }
  QString home() const { return folders.path(QStringLiteral("home")); }
  // Reads the clock at each call: after the clock is advanced, the same expression gives a new
  // stamp.
  QString stamp() const { return QString::number(clock.clock.nowMs()); }

  // Every file under the temporary root, relative to it, with no staging
  // file left behind anywhere.
  QStringList allFiles() const {
    QStringList out;
    // Hidden files are included, so a leftover with a leading dot would show up as well.
    QDirIterator it(folders.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folders.root()).relativeFilePath(it.next());
    // The iterator promises no order, and tests compare the whole list.
    out.sort();
    return out;
  }

  // Must stay ahead of the environment members, whose initialisers ask it for paths. Destruction
  // runs in reverse, so the variables are restored before the folders go.
  TempAppFolders folders;
  ScopedVirtualClock clock;
  ScopedEnv homeVariable{"HOME", folders.path(QStringLiteral("home")).toUtf8()};
  // Keeps a profile folder of the machine running the tests from becoming a candidate.
  ScopedEnv profileVariable{"USERPROFILE", std::nullopt};
};

TEST_F(GalleryExportServiceTest, PermissionIsGrantedAtOnce) {
  EXPECT_TRUE(runTask(GalleryExportService::ensurePermission()));
}

TEST_F(GalleryExportServiceTest, CandidateFoldersInOrderWithoutRepeats) {
  struct Case {
    const char* what;
    // No value means unset, which differs from empty: only an unset HOME gives way to USERPROFILE.
    // An empty or relative HOME yields no home folders at all.
    std::optional<QByteArray> home;
    std::optional<QByteArray> profile;
    QStringList expected;
  };
  const QString h = home();
  const QString p = folders.path(QStringLiteral("profile"));
  // Each usable home adds three folders between the platform's two. When HOME is the temporary
  // root, its "Downloads" equals the first entry and is dropped, while "downloads" stays because
  // paths are compared with their case. Doubled slashes and "." are cleaned away first.
  const Case cases[] = {
      {"HOME",
       h.toUtf8(),
       p.toUtf8(),
       {downloads(), h + "/Downloads", h + "/downloads", h + "/Desktop/Downloads", documents()}},
      {"USERPROFILE when HOME is unset",
       std::nullopt,
       p.toUtf8(),
       {downloads(), p + "/Downloads", p + "/downloads", p + "/Desktop/Downloads", documents()}},
      {"no home at all", std::nullopt, std::nullopt, {downloads(), documents()}},
      {"an empty HOME", QByteArray(), p.toUtf8(), {downloads(), documents()}},
      {"a relative HOME", QByteArray("relative/home"), std::nullopt, {downloads(), documents()}},
      // The root holds "Downloads": the platform's folder is the home one.
      {"HOME whose Downloads is the platform's",
       folders.root().toUtf8(),
       std::nullopt,
       {downloads(), folders.root() + "/downloads", folders.root() + "/Desktop/Downloads", documents()}},
      {"a HOME written untidily",
       (h + "//./").toUtf8(),
       std::nullopt,
       {downloads(), h + "/Downloads", h + "/downloads", h + "/Desktop/Downloads", documents()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one round of the loop, then puts back the fixture's value, so no case sees the
    // variables of the one before.
    const ScopedEnv homeEnv("HOME", c.home);
    const ScopedEnv profileEnv("USERPROFILE", c.profile);
    EXPECT_EQ(GalleryExportService::candidateSaveDirectories(), c.expected);
  }

  FixedSaveFolders fixed;
  // The trailing slash must not make this a different folder. Of the five candidates, the home
  // folder's Downloads and the documents folder both repeat this one, which leaves three.
  fixed.downloadsFolder = h + "/Downloads/";
  fixed.homeFolder = h;
  fixed.documentsFolder = h + "/Downloads";
  SaveFolders::setInstance(&fixed);
  EXPECT_EQ(GalleryExportService::candidateSaveDirectories(),
            QStringList({h + "/Downloads", h + "/downloads", h + "/Desktop/Downloads"}));
  // The service would otherwise keep pointing at a local object that is about to go.
  SaveFolders::setInstance(nullptr);
}

TEST_F(GalleryExportServiceTest, ATakenPngNameGetsTheTimeThenACounterAndNothingIsReplaced) {
  const QStringList bytes = {"first", "second", "third"};
  QStringList saved;
  for (const QString& content : bytes) {
    // The clock stands still during the loop, so the second and third saves get the same stamp.
    // The third finds both shot.png and the stamped name taken and adds "_1".
    ASSERT_TRUE(runTask(GalleryExportService::savePngBytes(content.toUtf8(), QStringLiteral("shot"))));
    EXPECT_EQ(GalleryExportService::lastError(), std::nullopt);
    saved << GalleryExportService::lastSavedPath().value_or(QString());
  }
  EXPECT_EQ(saved, QStringList({downloads() + "/shot.png", downloads() + "/shot_" + stamp() + ".png",
                                downloads() + "/shot_" + stamp() + "_1.png"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readAll(saved[i]), bytes[i].toUtf8());
  // After a success the saved path follows the caller's text on a second line; after a failure the
  // text comes back alone.
  EXPECT_EQ(GalleryExportService::saveSuccessMessage(QStringLiteral("Сақталды")), "Сақталды\n" + saved.last());
  EXPECT_EQ(allFiles(), QStringList({"Downloads/shot.png", "Downloads/shot_" + stamp() + ".png",
                                     "Downloads/shot_" + stamp() + "_1.png"}));

  // The clock moved: the time-stamped name is free again.
  clock->advance(1);
  // shot.png is still taken, so the stamp is used again, this time without a counter because its
  // value is new.
  ASSERT_TRUE(runTask(GalleryExportService::savePngBytes("fourth", QStringLiteral("shot"))));
  EXPECT_EQ(GalleryExportService::lastSavedPath(), downloads() + "/shot_" + stamp() + ".png");
}

TEST_F(GalleryExportServiceTest, TwoSavesOfOneNameAtOnceBothLand) {
  QCoro::Task<bool> one = GalleryExportService::savePngBytes("one", QStringLiteral("same"));
  // Both tasks exist before either is run to its end, so the two saves can compete for the same
  // free name.
  QCoro::Task<bool> two = GalleryExportService::savePngBytes("two", QStringLiteral("same"));
  EXPECT_TRUE(runTask(one));
  EXPECT_TRUE(runTask(two));
  const QString plain = downloads() + "/same.png";
  const QString stamped = downloads() + "/same_" + stamp() + ".png";
  QStringList contents = {QString::fromUtf8(readAll(plain)), QString::fromUtf8(readAll(stamped))};
  // Which save gets the plain name is left open; sorting checks only that neither content is lost.
  contents.sort();
  EXPECT_EQ(contents, QStringList({"one", "two"}));
  // Two files exactly: no staging file remains beside them.
  EXPECT_EQ(allFiles().size(), 2);
}

TEST_F(GalleryExportServiceTest, AVideoIsCopiedWithTheTimeInFrontOfATakenName) {
  const QString source = folders.path(QStringLiteral("work/a.mp4"));
  writeFile(source, "video bytes");
  QStringList saved;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runTask(GalleryExportService::saveVideoFile(source)));
    saved << GalleryExportService::lastSavedPath().value_or(QString());
  }
  // Here the stamp and counter go in front, so the original name and its extension stay whole at
  // the end.
  EXPECT_EQ(saved, QStringList({downloads() + "/a.mp4", downloads() + "/" + stamp() + "_a.mp4",
                                downloads() + "/" + stamp() + "_1_a.mp4"}));
  for (const QString& path : saved) EXPECT_EQ(readAll(path), "video bytes");
  EXPECT_EQ(readAll(source), "video bytes") << "the source is copied, never moved";
  // The three copies and the source.
  EXPECT_EQ(allFiles().size(), 4);
}

TEST_F(GalleryExportServiceTest, AMissingVideoTriesNoFolder) {
  // A success comes first so that there is a saved path to forget; without it, the check for no
  // path below would prove nothing.
  ASSERT_TRUE(runTask(GalleryExportService::savePngBytes("png", QStringLiteral("before"))));
  // With the folder gone, an attempt to save there would be visible, since saving creates missing
  // folders.
  ASSERT_TRUE(QDir(downloads()).removeRecursively());
  for (const QString& path :
       {folders.path(QStringLiteral("nothing.mp4")), folders.path(QStringLiteral("home")), QString()}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(runTask(GalleryExportService::saveVideoFile(path)));
    EXPECT_EQ(GalleryExportService::lastError(), QStringLiteral("Видео файлы табылмады"));
    EXPECT_EQ(GalleryExportService::lastSavedPath(), std::nullopt);
    EXPECT_EQ(GalleryExportService::saveSuccessMessage(QStringLiteral("ok")), "ok");
  }
  // Neither folder has come back, so the source was checked before any candidate was touched.
  EXPECT_FALSE(QFileInfo::exists(downloads()));
  EXPECT_FALSE(QFileInfo::exists(home()));
}

TEST_F(GalleryExportServiceTest, AFolderThatCannotBeUsedIsSkippedAndItsReasonKept) {
  // The platform's Downloads is a file; the home folder's Downloads is made.
  ASSERT_TRUE(QDir(downloads()).removeRecursively());
  // A plain file in its place keeps the folder from being created, without relying on permissions.
  writeFile(downloads(), "not a folder");
  ASSERT_TRUE(runTask(GalleryExportService::savePngBytes("png", QStringLiteral("shot"))));
  // The home folder did not exist either, so its parents are created along with it.
  EXPECT_EQ(GalleryExportService::lastSavedPath(), home() + "/Downloads/shot.png");
  // Once a later folder has accepted the file, the refusal of the first is no longer reported as
  // an error.
  EXPECT_EQ(GalleryExportService::lastError(), std::nullopt);
  EXPECT_EQ(readAll(home() + "/Downloads/shot.png"), "png");
}

TEST_F(GalleryExportServiceTest, WhenEveryFolderFailsEachReasonIsJoined) {
  ASSERT_TRUE(QDir(downloads()).removeRecursively());
  ASSERT_TRUE(QDir(documents()).removeRecursively());
  writeFile(downloads(), "file");
  writeFile(documents(), "file");
  // One file in place of the home folder blocks all three candidates below it, so together with
  // the two above all five fail.
  writeFile(home(), "file");
  const QString source = folders.path(QStringLiteral("a.mp4"));
  writeFile(source, "video");

  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video" : "png");
    const bool saved = video ? runTask(GalleryExportService::saveVideoFile(source))
                             : runTask(GalleryExportService::savePngBytes("png", QStringLiteral("shot")));
    EXPECT_FALSE(saved);
    const QStringList reasons = GalleryExportService::lastError().value_or(QString()).split(QStringLiteral(" | "));
    // In the order of trying, which is also the order in which the reasons are joined.
    const QStringList tried = {downloads(), home() + "/Downloads", home() + "/downloads", home() + "/Desktop/Downloads",
                               documents()};
    // Has to stop the test on a mismatch, because the loop below indexes both lists together.
    ASSERT_EQ(reasons.size(), tried.size()) << GalleryExportService::lastError().value_or(QString()).toStdString();
    for (int i = 0; i < tried.size(); ++i) {
      EXPECT_TRUE(reasons[i].startsWith(tried[i] + ": ")) << reasons[i].toStdString();
      // The 2 is the length of ": ", so anything longer has some text as its reason.
      EXPECT_GT(reasons[i].size(), tried[i].size() + 2) << "a reason follows the folder";
    }
    EXPECT_EQ(GalleryExportService::lastSavedPath(), std::nullopt);
    EXPECT_EQ(GalleryExportService::saveSuccessMessage(QStringLiteral("ok")), "ok");
  }
  QStringList untouched = {"a.mp4", "documents", "Downloads", "home"};
  // Sorted the same way as allFiles(), where capitals come before small letters. The list holds
  // the three blocking files and the video source, so the failed saves left nothing behind.
  untouched.sort();
  EXPECT_EQ(allFiles(), untouched);
}

TEST_F(GalleryExportServiceTest, WithNoCandidateFolderNothingIsTried) {
  FixedSaveFolders none;
  SaveFolders::setInstance(&none);
  EXPECT_FALSE(runTask(GalleryExportService::savePngBytes("png", QStringLiteral("shot"))));
  // With no folder to name, the error is one fixed message instead of a joined list.
  EXPECT_EQ(GalleryExportService::lastError(), QStringLiteral("Сақтайтын қалта табылмады"));
  SaveFolders::setInstance(nullptr);
}

TEST_F(GalleryExportServiceTest, ASuccessForgetsTheLastFailure) {
  FixedSaveFolders none;
  SaveFolders::setInstance(&none);
  // Leaves an error behind, so that its absence after the next save shows it was cleared.
  ASSERT_FALSE(runTask(GalleryExportService::savePngBytes("png", QStringLiteral("shot"))));
  SaveFolders::setInstance(nullptr);
  ASSERT_TRUE(runTask(GalleryExportService::savePngBytes("png", QStringLiteral("shot"))));
  EXPECT_EQ(GalleryExportService::lastError(), std::nullopt);
}

TEST_F(GalleryExportServiceTest, ACallersNameNeverLeavesTheFolder) {
  struct Case {
    QString name;
    QString saved;
  };
  // Separators, colons and line breaks become "_", then leading dots go: "../../escape" turns into
  // ".._.._escape" and then "_.._escape". From ".." nothing remains, so "image" is used. The 400
  // letters are cut to 90; at two UTF-8 bytes each, that makes 184 bytes with ".png", below the
  // usual limit of 255 bytes for a file name on Linux.
  const Case cases[] = {
      {QStringLiteral("../../escape"), QStringLiteral("_.._escape.png")},
      {QStringLiteral("/etc/cron.d/x"), QStringLiteral("_etc_cron.d_x.png")},
      {QStringLiteral("a\\b:c"), QStringLiteral("a_b_c.png")},
      {QStringLiteral("line\nbreak"), QStringLiteral("line_break.png")},
      {QStringLiteral(".."), QStringLiteral("image.png")},
      {QString(), "image_" + stamp() + ".png"},
      {QStringLiteral(".profile"), QStringLiteral("profile.png")},
      {QString(400, QChar(0x0430)), QString(90, QChar(0x0430)) + ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ASSERT_TRUE(runTask(GalleryExportService::savePngBytes("png", c.name)));
    EXPECT_EQ(GalleryExportService::lastSavedPath(), downloads() + u'/' + c.saved);
  }
  const QStringList saved = allFiles();
  // One file for each case shows that no save replaced another and that nothing extra was written.
  EXPECT_EQ(saved.size(), qsizetype(std::size(cases)));
  // The whole temporary root was listed, so a file that landed beside the folder would be caught
  // here.
  for (const QString& path : saved) EXPECT_TRUE(path.startsWith(u"Downloads/")) << path.toStdString();

  // A video's own name is made safe the same way.
  const QString source = folders.path(QString::fromUtf16(u"work/.clip\u0007\u202E4pm.mp4"));
  writeFile(source, "video");
  ASSERT_TRUE(runTask(GalleryExportService::saveVideoFile(source)));
  // The leading dot is dropped, and the control character and the right-to-left override each
  // become "_", which gives the two in a row. The extension survives.
  EXPECT_EQ(GalleryExportService::lastSavedPath(), downloads() + "/clip__4pm.mp4");
}

}  // namespace
}  // namespace maralen::testing
