// The media library's upload dialog against the fake service: the
// categories of its type, the upload with its progress and the result it
// closes with; a failure keeps it open; cancelling gives nothing.
#include "widgets/media/media_upload_dialog.h"

#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/account_fixture.h"
#include "theme/app_theme.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Adds to the account fixture a category route, a settings controller, the bundled fonts and a
// host window for the dialogs. Each test answers the upload route itself or never reaches it.
class MediaUploadDialogTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // One category of each media type, so a dialog that filters by its type shows two entries, the
    // empty choice and one category. Without the filter there would be three.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"),
               FakeAnswer::json(Json::array({{{"id", 2}, {"name", "Әдебиет"}, {"mediaType", "video"}},
                                             {{"id", 1}, {"name", "Аудио"}, {"mediaType", "audio"}}})));
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The plain pointer has to be taken before the move below, which leaves the local unique_ptr
    // empty.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    host.resize(800, 600);
    host.show();
  }
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    host.setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
  }
  void TearDown() override {
    // Lets work still queued by the dialogs run before the base class takes its fixture down.
    letEventsRun(20);
    AccountTest::TearDown();
  }
  // Writes a real file into the temporary folder, which is deleted with the fixture. The file is
  // closed on return, so the bytes are on disk before a dialog reads them. A name used again is
  // overwritten, as in the loop of the last test.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // An empty value plays the signed-out user. The coroutine reads the value from the lambda's own
  // capture, so the lambda must still exist when the body runs.
  static UploadTokenProvider token(std::optional<QString> value) {
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
  }

  QTemporaryDir folder;
  QWidget host;
  SettingsController* settings = nullptr;
};

TEST_F(MediaUploadDialogTest, UploadsThePickedFilesAndClosesWithWhatTheServerStored) {
  // The answer gives paths without a host and no media type, so the checks below show which parts
  // of the result the dialog fills in itself.
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"),
             FakeAnswer::json(Json{{"data",
                                    {{"id", "m9"},
                                     {"localUrl", "/api/MediaFile/m9/stream"},
                                     {"mediaCategoryName", "Әдебиет"},
                                     {"thumbnailUrl", "/covers/m9.jpg"}}}}));
  MediaUploadDialog dialog(token(QStringLiteral("tok")), MediaUploadDialogOptions{}, &host);
  dialog.show();
  runTask(dialog.categoriesLoaded());
  ASSERT_EQ(dialog.categoryBox()->count(), 2);  // none, and the video one
  EXPECT_FALSE(dialog.uploadButton()->isEnabled());

  dialog.setMediaPath(file(QStringLiteral("Абай жолы.mp4"), QByteArray(4096, 'v')));
  dialog.setCoverPath(file(QStringLiteral("cover.jpg"), "jpeg"));
  // The title is filled in from the file's name without its extension.
  EXPECT_EQ(dialog.titleField()->text(), QStringLiteral("Абай жолы"));
  dialog.topicField()->setText(QStringLiteral("Кітапбаян"));
  // Index 0 is the empty choice, so this picks the video category. Its id of 2 is what the form
  // sends below.
  dialog.categoryBox()->setCurrentIndex(1);
  ASSERT_TRUE(dialog.uploadButton()->isEnabled());
  dialog.uploadButton()->click();
  ASSERT_TRUE(waitUntil([&] { return dialog.insertResult().has_value(); }, "the upload ended"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.progressBar()->value(), 100);

  const MediaInsertResult& result = *dialog.insertResult();
  // The server's relative path comes back joined to the base address, as does the thumbnail's.
  EXPECT_EQ(result.url, primaryBase() + QStringLiteral("/api/MediaFile/m9/stream"));
  EXPECT_EQ(result.mediaFileId, QStringLiteral("m9"));
  EXPECT_EQ(result.mediaType, QStringLiteral("video"));
  EXPECT_EQ(result.thumbnailUrl, primaryBase() + QStringLiteral("/covers/m9.jpg"));
  // These are the bytes of the cover picked above; the answer carries only a path to the picture.
  EXPECT_EQ(result.thumbnailBytes, QByteArray("jpeg"));
  EXPECT_EQ(result.fileName, QStringLiteral("Абай жолы.mp4"));
  EXPECT_TRUE(result.platformResults.isEmpty());

  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/upload"));
  // Stops the test here if nothing was sent, since the lines below read the first request.
  ASSERT_EQ(sent.size(), 1);
  QStringList names;
  for (const FakePart& part : sent[0].parts) names << part.name;
  EXPECT_EQ(names,
            QStringList({"progressId", "mediaType", "title", "topic", "mediaCategoryId", "mediaFile", "coverFile"}));
  // Positions follow the list of names above: 4 is mediaCategoryId and 5 is mediaFile.
  EXPECT_EQ(sent[0].parts[4].content, "2");
  EXPECT_EQ(sent[0].parts[5].fileName, QStringLiteral("Абай жолы.mp4"));
}

TEST_F(MediaUploadDialogTest, AFailureStaysInTheDialogAndCanBeTriedAgain) {
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), FakeAnswer::text("busy", "text/plain", 503));
  MediaUploadDialog dialog(token(QStringLiteral("tok")), MediaUploadDialogOptions{}, &host);
  dialog.show();
  dialog.setMediaPath(file(QStringLiteral("a.mp4"), "v"));
  dialog.uploadButton()->click();
  // Not uploading is also true before an upload starts, so the wait asks for the visible status as
  // well.
  ASSERT_TRUE(waitUntil([&] { return !dialog.isUploading() && dialog.statusText()->isVisible(); }));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.insertResult());
  EXPECT_TRUE(dialog.statusText()->text().contains(QStringLiteral("503"))) << dialog.statusText()->text().toStdString();
  EXPECT_TRUE(dialog.uploadButton()->isEnabled());

  // Without a token nothing is sent.
  MediaUploadDialog guest(token(std::nullopt), MediaUploadDialogOptions{}, &host);
  guest.setMediaPath(file(QStringLiteral("b.mp4"), "v"));
  // The first dialog already sent a request to this path, which would otherwise be found by the
  // check below.
  fake.clearRequests();
  guest.uploadButton()->click();
  // This dialog is never shown, so its status can't count as visible; the wait looks at the text
  // instead.
  ASSERT_TRUE(waitUntil([&] { return !guest.isUploading() && !guest.statusText()->text().isEmpty(); }));
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/media/upload")).isEmpty());
}

TEST_F(MediaUploadDialogTest, CancellingGivesNothing) {
  MediaUploadDialogOptions options;
  // Takes the type that the first test does not, so the category filter is seen to work both ways.
  options.uploadMediaType = QStringLiteral("audio");
  // The task ends only when the dialog closes, so it is kept here and awaited last. Awaiting it
  // now would leave nobody to press the cancel button.
  QCoro::Task<std::optional<MediaInsertResult>> showing =
      showMediaUploadDialog(&host, token(QStringLiteral("tok")), options);
  MediaUploadDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The call hands out no pointer to its dialog, so it is looked up among the application's open
    // windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<MediaUploadDialog*>(widget); found && found->isVisible()) dialog = found;
    return dialog != nullptr;
  }));
  runTask(dialog->categoriesLoaded());
  EXPECT_EQ(dialog->categoryBox()->count(), 2);  // none, and the audio one
  dialog->cancelButton()->click();
  EXPECT_EQ(runTask(std::move(showing)), std::nullopt);
}

TEST_F(MediaUploadDialogTest, ReadsInBothScriptsAndThemes) {
  // The upload is made to fail so that each picture shows the error status along with the
  // filled-in form.
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/media/upload"), FakeAnswer::text("busy", "text/plain", 503));
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  const QDir shots(
      AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots")) : named));
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      // The script and theme are set before the dialog is built, so it is created in the look
      // under test.
      useLook(tote, dark);
      MediaUploadDialog dialog(token(QStringLiteral("tok")), MediaUploadDialogOptions{}, &host);
      dialog.show();
      runTask(dialog.categoriesLoaded());
      EXPECT_EQ(dialog.layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      EXPECT_EQ(dialog.uploadButton()->text(), ToteTextTransformer::transform(QStringLiteral("Жүктеу")));
      dialog.setMediaPath(file(QStringLiteral("Қыз Жібек.mp4"), "v"));
      dialog.uploadButton()->click();
      ASSERT_TRUE(waitUntil([&] { return !dialog.isUploading() && dialog.statusText()->isVisible(); }));
      const QImage shot = dialog.grab().toImage();
      EXPECT_FALSE(shot.isNull());
      // Four pictures come out, one per pair, such as media-upload-dialog-tote-dark.png. A picture
      // that can't be written fails the test.
      EXPECT_TRUE(shot.save(shots.filePath(
          QStringLiteral("media-upload-dialog-%1-%2.png").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light"))));
    }
}

}  // namespace
}  // namespace maralen::testing
