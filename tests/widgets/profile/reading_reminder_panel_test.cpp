// The profile's reading-reminder card as a reader sees it: binding its user
// after the first frame, what it says for each state of the reminders, the
// controls held while a change runs, the messages of a failed save and a
// refused permission, the time picker, and pictures of the card switched
// off, on a chosen time and on the learned time, in both scripts and both
// themes. The pictures go where MARALEN_SCREENSHOT_DIR points (else into
// the test's temporary folder).
#include "widgets/profile/reading_reminder_panel.h"

#include "platform/app_paths.h"
#include "services/reading_reminder_service.h"
#include "support/reading_reminder_test_access.h"
#include "support/recording_notification_host.h"
#include "theme/app_theme.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <utility>

namespace maralen::testing {
namespace {

using Access = ReadingReminderServiceTestAccess;
using State = ReadingReminderPanelState;

// A fixed zone keeps the local times and days in these tests independent of the machine's own
// zone. On the March days used here Berlin is one hour ahead of UTC.
const QTimeZone kBerlin("Europe/Berlin");

QDateTime berlin(int month, int day, int hour, int minute) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute), kBerlin);
}

QString shotPath(const QString& name) {
  // An unset variable and an empty one both read as an empty string, so either leads to the
  // temporary folder.
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

UserModel userOf(const QString& id) {
  UserModel user;
  user.id = id;
  user.username = QStringLiteral("Айгерім");
  return user;
}

// Builds one recorded reading from a local time. The instant is kept in UTC, while the minute and
// the day come from the local clock: 21:10 gives minute 21 * 60 + 10 = 1270. The id contains the
// instant, so readings at different times get different ids.
ReadingHabit habitAt(const QDateTime& local) {
  ReadingHabit habit;
  habit.at = local.toUTC();
  habit.id = QStringLiteral("b1:") + readingInstantText(habit.at);
  habit.minute = local.time().hour() * 60 + local.time().minute();
  habit.day = readingLocalDay(local);
  return habit;
}

// Runs the card against the real reminder service, with a virtual clock, a recording notification
// host and a made-up reading list. A test stores preferences first, then calls open(), acts on the
// controls and calls settle() before it checks anything, because the changes run as coroutines.
class ReadingReminderPanelTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // Stops here with a clear message; otherwise a fallback face would quietly change the
    // measurements and the pictures.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    clock->setTimeZone(kBerlin);
    // Noon in Berlin is 11:00 UTC, so reminder times such as 20:00 or 21:15 are still ahead on the
    // same day.
    clock->setNow(berlin(3, 10, 12, 0).toUTC());
    LocalNotificationHost::install(host);
    // Only u-7 has a book in progress. The title is read when the service asks, so a test can
    // change `bookTitle` before open(), and any other user gets an empty list.
    Access::setContinueReading([this](QString owner) -> QCoro::Task<QList<BookContinueReadingEntry>> {
      QList<BookContinueReadingEntry> out;
      if (owner == u"u-7" && !bookTitle.isEmpty()) {
        BookContinueReadingEntry entry;
        entry.book.id = QStringLiteral("b1");
        entry.book.title = bookTitle;
        entry.progress = 0.4;
        entry.lastReadAt = clock->nowUtc();
        out << entry;
      }
      co_return out;
    });
  }
  void TearDown() override {
    // A dialog is a top-level widget even when it has a parent, so a time picker left open is
    // found here. The loop runs over a list of its own, not over Qt's live set.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(top)) delete top;
    // The window owns the card, so this deletes both and clears `panel`, while what the base
    // fixture set up is still there.
    window.reset();
    StartupViewsTest::TearDown();
  }

  static ReadingReminderService& reminders() { return ReadingReminderService::instance(); }
  // Waits for the service and for the card, since either may still have work when the other is
  // done. A null `panel` is allowed, so this also works once the window is gone. On a timeout the
  // ASSERT leaves only this helper, and the calling test goes on.
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return Access::isIdle() && (!panel || panel->state()->pendingWork() == 0); },
                          "the reminders' work"));
    letEventsRun(20);
  }
  // Writes the saved text directly, past the service, so a card that is already open does not hear
  // of it.
  void store(const ReadingReminderPreferences& preferences) {
    runTask(prefs->setString(ReadingReminderService::preferencesKey(QStringLiteral("u-7")),
                             QString::fromUtf8(dumpJson(preferences.toJson()))));
  }
  // The card in a window of its own, as wide as the profile's column.
  ReadingReminderPanel& open(int width = 520) {
    // Assigning a new window deletes the previous one together with its card, so references from
    // an earlier open() must not be used afterwards.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(20, 20, 20, 20);
    panel = new ReadingReminderPanel(userOf(QStringLiteral("u-7")), window.get());
    layout->addWidget(panel);
    layout->addStretch(1);
    window->resize(width, 320);
    window->show();
    // The user is bound only after the first frame, so the card has its final texts only after
    // this wait.
    settle();
    return *panel;
  }
  QImage shoot(const QString& name) {
    letEventsRun(30);
    const QImage picture = window->grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }

  // The same object is installed as the application's notification host, so a test can refuse
  // permission or hold a cancel here and read what was scheduled.
  std::shared_ptr<RecordingNotificationHost> host = std::make_shared<RecordingNotificationHost>();
  QString bookTitle = QStringLiteral("Абай жолы");
  std::unique_ptr<QWidget> window;
  // Becomes null by itself when the window deletes the card; settle() relies on that.
  QPointer<ReadingReminderPanel> panel;
};

TEST_F(ReadingReminderPanelTest, BindsItsUserOnceShownAndNamesTheBook) {
  // The argument chooses the tote script; false keeps the Cyrillic texts that are expected below.
  makeSettings(false);
  ReadingReminderPanel detached(userOf(QStringLiteral("u-7")));
  letEventsRun(30);
  EXPECT_FALSE(reminders().boundUser()) << "a panel never shown binds nobody";
  // Until its user's refresh is done the card is off on the automatic 20:00.
  EXPECT_FALSE(detached.reminderSwitch()->isChecked());
  EXPECT_EQ(detached.timeView()->text(), QStringLiteral("Автоматты · 20:00"));
  EXPECT_EQ(detached.subtitleView()->text(), QStringLiteral("Оқып жатқан кітабыңызды күн сайын жалғастырыңыз."));

  ReadingReminderPanel& p = open();
  EXPECT_EQ(p.objectName(), QStringLiteral("reading-reminder-panel"));
  ASSERT_TRUE(reminders().boundUser());
  EXPECT_EQ(*reminders().boundUser()->id, QStringLiteral("u-7"));
  EXPECT_EQ(p.titleView()->text(), QStringLiteral("Кітап оқуды еске салу"));
  EXPECT_EQ(p.subtitleView()->text(), QStringLiteral("Жалғастыру: Абай жолы"));
  // Nothing is stored for u-7, so the switch is on because reminders are enabled by default.
  EXPECT_TRUE(p.reminderSwitch()->isChecked());
  EXPECT_EQ(p.hintView()->text(),
            QStringLiteral("Оқу уақытыңызға қарай бейімделеді. Бүгін оқып қойған болсаңыз, қайта ескертпейді."));
  EXPECT_EQ(host->scheduled.size(), 30);

  // The same user again binds nothing more; another one is bound after the
  // next frame.
  const quint64 generation = reminders().generation();
  p.setUser(userOf(QStringLiteral("u-7")));
  // Gives a wrong second binding the time to happen; without the wait the unchanged generation
  // would prove nothing.
  letEventsRun(30);
  EXPECT_EQ(reminders().generation(), generation);
  p.setUser(userOf(QStringLiteral("u-8")));
  settle();
  EXPECT_EQ(*reminders().boundUser()->id, QStringLiteral("u-8"));
  // u-8 has no book in progress, so the general sentence replaces the title of u-7's book.
  EXPECT_EQ(p.subtitleView()->text(), QStringLiteral("Оқып жатқан кітабыңызды күн сайын жалғастырыңыз."));
}

TEST_F(ReadingReminderPanelTest, TheRowSaysWhetherTheTimeIsChosenOrLearned) {
  makeSettings(false);
  ReadingReminderPreferences chosen;
  // Minutes count from local midnight: 445 = 7 * 60 + 25, shown as 07:25.
  chosen.manualMinute = 445;
  store(chosen);
  ReadingReminderPanel& p = open();
  EXPECT_EQ(p.timeView()->text(), QStringLiteral("Таңдалған уақыт · 07:25"));
  EXPECT_TRUE(p.changeTimeButton()->isVisible());
  EXPECT_TRUE(p.automaticButton()->isVisible());
  EXPECT_EQ(p.changeTimeButton()->text(), QStringLiteral("Уақытты өзгерту"));
  EXPECT_EQ(p.automaticButton()->text(), QStringLiteral("Автоматты"));

  // Back to the learned time: 21:10, 21:20 and 21:05 give 21:15.
  ReadingReminderPreferences learned;
  learned.habits = {habitAt(berlin(3, 7, 21, 10)), habitAt(berlin(3, 8, 21, 20)), habitAt(berlin(3, 9, 21, 5))};
  // The chosen time stays in the stored text, so the learned time can appear only if the click
  // really clears it.
  learned.manualMinute = 445;
  store(learned);
  // The change builds on the stored preferences: the habits written behind the open card decide
  // the new time.
  p.automaticButton()->click();
  settle();
  EXPECT_EQ(p.timeView()->text(), QStringLiteral("Автоматты · 21:15"));
  EXPECT_FALSE(p.automaticButton()->isVisible());
  EXPECT_TRUE(p.changeTimeButton()->isVisible());
  // The first notification has the base id. It is now 12:00, so 21:15 is still due today, which is
  // 20:15 UTC.
  EXPECT_EQ(host->scheduled.value(kReadingReminderBaseId).due, berlin(3, 10, 21, 15).toUTC());
}

TEST_F(ReadingReminderPanelTest, ControlsWaitForAChangeAndAFailedSaveSaysSo) {
  makeSettings(false);
  ReadingReminderPreferences chosen;
  chosen.manualMinute = 445;
  store(chosen);
  ReadingReminderPanel& p = open();
  ASSERT_TRUE(p.reminderSwitch()->isChecked());

  // Switching off cancels the scheduled notifications. The gate holds the change at that step, so
  // the saving state can be looked at; it must be in place before the click.
  host->cancelGate = std::make_shared<Gate>();
  p.reminderSwitch()->click();
  ASSERT_TRUE(waitUntil([&] { return host->cancelGate->waiting() == 1; }, "the change to reach the notifications"));
  EXPECT_TRUE(p.state()->isSaving());
  EXPECT_FALSE(p.reminderSwitch()->isEnabled());
  EXPECT_FALSE(p.changeTimeButton()->isEnabled());
  EXPECT_FALSE(p.automaticButton()->isEnabled());
  // A second click while saving starts nothing.
  p.automaticButton()->click();
  p.reminderSwitch()->click();
  // The gate is taken out of the host before it opens, so later cancels do not stop at it.
  std::exchange(host->cancelGate, nullptr)->open();
  settle();
  EXPECT_FALSE(p.reminderSwitch()->isChecked());
  EXPECT_TRUE(p.reminderSwitch()->isEnabled());
  EXPECT_TRUE(p.automaticButton()->isEnabled());
  // Had the click on the automatic button counted, the chosen time would be gone; had the second
  // click on the switch counted, it would be on again.
  EXPECT_EQ(p.timeView()->text(), QStringLiteral("Таңдалған уақыт · 07:25"));
  EXPECT_TRUE(host->scheduled.isEmpty());

  // From here saving fails, while the reminders are off and stored as such.
  prefs->answerFalse = true;
  p.reminderSwitch()->click();
  settle();
  ASSERT_FALSE(p.state()->notices().isEmpty());
  const ScreenNotice failed = p.state()->notices().last();
  EXPECT_EQ(failed.text, QStringLiteral("Еске салуды сақтау сәтсіз. Қайта көріңіз."));
  EXPECT_EQ(failed.durationMs, std::optional<qint64>(4'000));
  // The switch shows the state in force and not the click, so after a failed save it is off as
  // before and can be used again.
  EXPECT_FALSE(p.reminderSwitch()->isChecked());
  EXPECT_TRUE(p.reminderSwitch()->isEnabled());
  EXPECT_FALSE(p.state()->isSaving());
}

TEST_F(ReadingReminderPanelTest, ARefusedPermissionLeavesTheSwitchOff) {
  makeSettings(false);
  ReadingReminderPreferences off;
  // Reminders are on by default, so the test has to store them as off to have something to switch
  // on.
  off.enabled = false;
  store(off);
  ReadingReminderPanel& p = open();
  EXPECT_FALSE(p.reminderSwitch()->isChecked());
  host->grantPermission = false;
  p.reminderSwitch()->click();
  settle();
  EXPECT_FALSE(p.reminderSwitch()->isChecked());
  ASSERT_FALSE(p.state()->notices().isEmpty());
  EXPECT_EQ(p.state()->notices().last().text, QStringLiteral("Құрылғы баптауларынан хабарландыруға рұқсат беріңіз."));
  // A refusal is not final: the same click succeeds once permission is given.
  host->grantPermission = true;
  p.reminderSwitch()->click();
  settle();
  EXPECT_TRUE(p.reminderSwitch()->isChecked());
  EXPECT_EQ(host->scheduled.size(), 30);
}

TEST_F(ReadingReminderPanelTest, APickedTimeIsChosenUnlessTheUserChangedMeanwhile) {
  makeSettings(false);
  ReadingReminderPanel& p = open();
  // The click returns with the picker open, so the test can work the dialog from here.
  p.changeTimeButton()->click();
  auto* dialog = qobject_cast<ReminderTimeDialog*>(p.timePicker());
  ASSERT_TRUE(dialog);
  // The picker starts from the time in force, here the automatic 20:00.
  EXPECT_EQ(dialog->timeEdit()->time(), QTime(20, 0));
  EXPECT_EQ(dialog->timeEdit()->displayFormat(), QStringLiteral("HH:mm"));
  dialog->timeEdit()->setTime(QTime(7, 25));
  dialog->accept();
  settle();
  EXPECT_EQ(p.timeView()->text(), QStringLiteral("Таңдалған уақыт · 07:25"));
  // Reads the saved text itself, since the row alone would not show that the choice was stored.
  EXPECT_EQ(ReadingReminderPreferences::fromText(
                prefs->getString(ReadingReminderService::preferencesKey(QStringLiteral("u-7"))))
                .manualMinute,
            std::optional<int>(445));

  // Cancelled: nothing changes.
  p.changeTimeButton()->click();
  ASSERT_TRUE(p.timePicker());
  qobject_cast<ReminderTimeDialog*>(p.timePicker())->timeEdit()->setTime(QTime(9, 0));
  p.timePicker()->reject();
  settle();
  // An accepted 09:00 would have made this 540.
  EXPECT_EQ(reminders().minute(), 445);

  // Picked for u-7, confirmed after the profile moved to u-8.
  p.changeTimeButton()->click();
  dialog = qobject_cast<ReminderTimeDialog*>(p.timePicker());
  ASSERT_TRUE(dialog);
  dialog->timeEdit()->setTime(QTime(6, 0));
  // The picker stays open across the change of user, and its answer still belongs to the user it
  // was opened for.
  p.setUser(userOf(QStringLiteral("u-8")));
  settle();
  dialog->accept();
  settle();
  EXPECT_EQ(*reminders().boundUser()->id, QStringLiteral("u-8"));
  EXPECT_FALSE(reminders().preferences().manualMinute);
  // Nothing at all is saved for u-8, so the 06:00 picked for u-7 did not reach the other user's
  // preferences.
  EXPECT_FALSE(prefs->getString(ReadingReminderService::preferencesKey(QStringLiteral("u-8"))));
}

TEST_F(ReadingReminderPanelTest, ALongTitleIsCutAfterTwoLines) {
  makeSettings(false);
  // The title ends in one word of 12 * 12 = 144 letters without a space, far wider than the 380 px
  // that the margins leave in a 420 px window.
  bookTitle = QStringLiteral("Қазақ әдебиетінің ең ұзақ атауы бар кітабы: ") + QString(12, u'ә').repeated(12);
  ReadingReminderPanel& p = open(420);
  ToteText* subtitle = p.subtitleView();
  const QFontMetricsF metrics(subtitle->font());
  EXPECT_LT(subtitle->height(), 3 * metrics.lineSpacing() + 4);
  EXPECT_TRUE(subtitle->displayedText().startsWith(QStringLiteral("Жалғастыру: ")));
}

TEST_F(ReadingReminderPanelTest, PicturesOffManualAndAutomaticInBothScriptsAndThemes) {
  // Two scripts, two themes and three looks make twelve pictures, each with a card and a binding
  // of its own.
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      // The saved setting and the application's theme are set separately here, and the picture
      // needs both to agree.
      AppTheme::forMode(dark).applyTo(*qApp);
      for (const char* look : {"off", "manual", "automatic"}) {
        const QString name = QStringLiteral("reading-reminder-%1-%2-%3")
                                 .arg(QLatin1String(look), tote ? "tote" : "cyrillic", dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        ReadingReminderPreferences preferences;
        preferences.enabled = QLatin1String(look) != QLatin1String("off");
        if (QLatin1String(look) == QLatin1String("manual")) preferences.manualMinute = 445;
        // The same habits are stored for each look, so the manual one shows a chosen time although
        // a learned one exists.
        preferences.habits = {habitAt(berlin(3, 7, 21, 10)), habitAt(berlin(3, 8, 21, 20)),
                              habitAt(berlin(3, 9, 21, 5))};
        store(preferences);
        ReadingReminderPanel& p = open();
        const QImage picture = shoot(name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(p.reminderSwitch()->isChecked(), preferences.enabled);
        EXPECT_EQ(p.titleView()->hasToteScript(), tote);
        EXPECT_EQ(p.layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        // The button back to the automatic time is there only while a chosen time exists, so it is
        // hidden in the off look too.
        EXPECT_EQ(p.automaticButton()->isVisible(), preferences.manualMinute.has_value());
        const QRect card(p.mapTo(window.get(), QPoint()), p.size());
        EXPECT_LE(card.bottom(), window->height()) << "the card is cut off in the picture";
        window.reset();
        // Leaves nobody bound, so the next open() binds u-7 afresh and reads the preferences
        // stored for that round. The card goes first, and settle() then waits for the service
        // alone.
        reminders().bindUser(std::nullopt);
        settle();
      }
    }
  }
  // The theme belongs to the whole application and the last round left it dark, which later tests
  // in the same process would inherit.
  AppTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace maralen::testing
