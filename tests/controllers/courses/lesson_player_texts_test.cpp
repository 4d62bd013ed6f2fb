// The lesson player's texts without a player: the description of media
// addresses (never a path, a query or a user), the user text of each kind
// of failure, the layout of the diagnostic details, the time text and the
// rounding of percents.
#include "controllers/courses/lesson_player_fixture.h"
#include "services/media_stream_access_probe.h"
#include "utils/plain_exception.h"

namespace maralen::testing {
namespace {

// The descriptions go from least to most telling: nothing usable is "empty", a full address gives
// scheme and host without user or port, a service path is "internal-stream", and a relative path
// without a leading slash is just "set".
TEST(LessonPlayerTexts, AddressesAreDescribedByKindAndHostOnly) {
  const struct {
    std::optional<QString> url;
    const char* described;
  } cases[] = {
      {std::nullopt, "empty"},
      {QStringLiteral("   "), "empty"},
      {QStringLiteral(" https://cdn.example.kz/a/b.mp4?token=s3cret&x=1 "), "https://cdn.example.kz/..."},
      {QStringLiteral("https://user:pw@host.kz:8443/p"), "https://host.kz/..."},
      {QStringLiteral("/api/MediaFile/m1/stream"), "internal-stream"},
      {QStringLiteral("media/m1.mp3"), "set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(LessonPlayerState::describeMediaUrlForLog(c.url), QString::fromUtf8(c.described));
  }
  // Inside a failure's text too: the query and the user never get through.
  const QString text = LessonPlayerState::describeUrlsInText(
      QStringLiteral("HTTP 500 for https://ann:pw@cdn.example.kz/v.mp4?sig=abc, then http://b.kz/x?k=1."));
  EXPECT_EQ(text, QStringLiteral("HTTP 500 for https://cdn.example.kz/..., then http://b.kz/...."));
  // These two checks repeat part of the comparison above, so that a later change to the expected
  // text cannot quietly let the query or the password in.
  EXPECT_FALSE(text.contains(QStringLiteral("sig")));
  EXPECT_FALSE(text.contains(QStringLiteral("pw")));
}

// Wraps a text as a caught exception, the form that mapErrorToMessage() takes. With no special
// type to go by, the mapping can rely on nothing but the words.
std::exception_ptr plain(const QString& message) {
  return std::make_exception_ptr(PlainException(message));
}

// Some failures are known by their type and others by a piece of their text, so the order of the
// tests inside the mapping matters wherever a text fits two kinds.
TEST(LessonPlayerTexts, EachFailureGetsItsUserText) {
  const QString notFound = QStringLiteral("Медиа файл табылмады\nФайл өшірілген немесе жылжыған болуы мүмкін");
  // Three forms of a time limit share this text: the TimeoutError type, the words "timed out", and
  // the code -1001 that Apple's URL loading uses for a timeout.
  const QString slow = QStringLiteral(
      "Видео серверден дұрыс келді, бірақ құрылғы player-і оны уақытында аша алмады.\nФайлды қайта өңдеу немесе "
      "қысқа форматқа ауыстыру қажет болуы мүмкін.");
  // The last two cases reach the general text, which quotes the failure after a prefix. One says
  // in words that the file is missing but has no 404 in it, so it is quoted as it stands; the
  // other has its address shortened first.
  const struct {
    std::exception_ptr error;
    QString text;
  } cases[] = {
      {std::make_exception_ptr(MediaStreamUnavailableException()), MediaStreamUnavailableException::kMissingFileText},
      {plain(QStringLiteral("RANGE_UNSUPPORTED")),
       QStringLiteral("Видео сервері бөлшектеп жүктеуді (HTTP Range / 206) қолдамайды.\nСол себепті iOS плеері бұл "
                      "видеоны аша алмайды. Сервердегі ағын нүктесінде Range қолдауын қосу қажет.")},
      {plain(QStringLiteral("HTTP 418")), QStringLiteral("Видео қызметі уақытша қолжетімсіз\nКейін қайта көріңіз")},
      // 404 wins over a time limit.
      {plain(QStringLiteral("404 after a timeout")), notFound},
      {std::make_exception_ptr(TimeoutError(QStringLiteral("TimeoutException after 60000 ms"))), slow},
      {plain(QStringLiteral("the connection timed out")), slow},
      {plain(QStringLiteral("NSURLError -1001")), slow},
      {std::make_exception_ptr(MediaPlayerError(QStringLiteral("the engine could not open the file"))),
       QStringLiteral("Аудио ашылмады. Интернет байланысын тексеріп, қайта көріңіз.")},
      {plain(QStringLiteral("Медиа файл табылмады. Сабақ баптауын тексеріңіз.")),
       QStringLiteral("Медиа файл жүктелмеді: Exception: Медиа файл табылмады. Сабақ баптауын тексеріңіз.")},
      {plain(QStringLiteral("refused by https://u:p@cdn.kz/a.mp4?sig=1")),
       QStringLiteral("Медиа файл жүктелмеді: Exception: refused by https://cdn.kz/...")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(LessonPlayerState::failureText(c.error).toStdString());
    EXPECT_EQ(LessonPlayerState::mapErrorToMessage(c.error), c.text);
  }
}

// Times are cut to whole seconds, not rounded: 65,999 ms is still 01:05. The hour appears only
// when there is one and is not padded, so 3,725,000 ms gives 1:02:05.
TEST(LessonPlayerTexts, TimeTextsAndPercents) {
  const struct {
    qint64 ms;
    const char* text;
  } times[] = {{0, "00:00"},         {65'000, "01:05"},      {65'999, "01:05"},
               {3'599'000, "59:59"}, {3'725'000, "1:02:05"}, {36'000'000, "10:00:00"}};
  for (const auto& t : times) EXPECT_EQ(LessonPlayerState::formatDuration(t.ms), QString::fromLatin1(t.text)) << t.ms;
  // Halves round up, so 5 of 1,000 is 0.5 and gives 1, while 1 of 1,000 is 0.1 and gives 0. A
  // whole of zero gives 0 instead of a division, and 2,000 of 1,000 stops at 100.
  const struct {
    qint64 part, whole;
    int percent;
  } percents[] = {{1, 1'000, 0}, {5, 1'000, 1}, {1, 200, 1}, {899, 1'000, 90}, {7, 0, 0}, {2'000, 1'000, 100}};
  for (const auto& p : percents)
    EXPECT_EQ(LessonPlayerState::roundedPercent(p.part, p.whole), p.percent) << p.part << "/" << p.whole;
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the test that needs the
// fixture gets a suite of its own.
class LessonPlayerDetailsTest : public LessonPlayerTest {};

// A real set-up that fails fills in the lesson, the addresses and the timeline. The details are
// then built by hand from a made-up error and trace, so every line of the text is known in
// advance.
TEST_F(LessonPlayerDetailsTest, TheDetailsTextKeepsItsLayoutAndCutsLongTraces) {
  clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc()));
  // The zone is five hours ahead of UTC, so 05:06:07.089 must be printed as 10:06:07.089.
  clock->setTimeZone(QTimeZone(3600 * 5));
  CourseContent content = lesson(QStringLiteral("l1"), QStringLiteral("Pdf"));
  // The lesson's own addresses only have to appear in the details. The play answer below supplies
  // the one that is resolved, which is why ResolvedMediaUrl names play.kz.
  content.videoUrl = QStringLiteral("https://cdn.kz/v.mp4?token=abc");
  content.contentUrl = QStringLiteral("/api/MediaFile/m1/stream");
  content.mediaFileId = QStringLiteral("m1");
  servePlay(QStringLiteral("l1"), Json{{"playUrl", "https://play.kz/x.pdf?k=1"}});
  LessonPlayerState& state = open(inputFor(content), scriptedEngine());
  // The type Pdf has no player, so the set-up stops after finding the address. That is why the
  // expected timeline ends at url and the preflight is still "not-run".
  ASSERT_TRUE(settled(state));
  ASSERT_TRUE(state.hasError());

  QStringList frames;
  for (int i = 1; i <= 25; ++i) frames << QStringLiteral("#%1 step %1 at https://a.kz/p?q=%1").arg(i);
  const QString details = state.buildErrorDetails(
      std::make_exception_ptr(PlainException(QStringLiteral("failed at https://a.kz/p?q=x"))), frames.join(u'\n'));
  const QString when = QStringLiteral("2026-03-04 10:06:07.089");
  // The empty strings are the blank lines between sections. The whole text is compared, so an
  // added, dropped or moved line fails the test.
  QStringList expected{QStringLiteral("=== Қате дерегі ==="),
                       QString(),
                       QStringLiteral("Уақыты: ") + when,
                       QStringLiteral("Курс ID: c1"),
                       QStringLiteral("Сабақ ID: l1"),
                       QStringLiteral("Сабақ атауы: Сабақ l1"),
                       QStringLiteral("Сабақ түрі: Pdf"),
                       QString(),
                       QStringLiteral("=== Медиа URL дерегі ==="),
                       QStringLiteral("VideoUrl: https://cdn.kz/..."),
                       QStringLiteral("ContentUrl: internal-stream"),
                       QStringLiteral("MediaFileId: m1"),
                       QStringLiteral("ResolvedMediaUrl: https://play.kz/..."),
                       QStringLiteral("VideoPreflight: not-run"),
                       QStringLiteral("InitTimeline: resume+0ms → playInfo+0ms → access+0ms → url+0ms"),
                       QString(),
                       QStringLiteral("=== Қате хабары ==="),
                       QStringLiteral("Exception: failed at https://a.kz/..."),
                       QString(),
                       QStringLiteral("=== Stack trace ===")};
  // Of the 25 frames only the first 20 are expected, and the closing line names both numbers.
  for (int i = 1; i <= 20; ++i) expected << QStringLiteral("#%1 step %1 at https://a.kz/...").arg(i);
  expected << QString() << QStringLiteral("... (барлығы 25 жол, алғашқы 20 жол көрсетілді)");
  // The text ends with a line break, which join() does not add after the last item.
  EXPECT_EQ(details, expected.join(u'\n') + u'\n');
  EXPECT_FALSE(details.contains(QStringLiteral("token")));
  // The set-up's own details say the same of this failure.
  EXPECT_TRUE(state.errorDetails().contains(QStringLiteral("Қолдау көрсетілмейтін медиа түрі: Pdf")));
  EXPECT_TRUE(state.errorDetails().contains(QStringLiteral("ResolvedMediaUrl: https://play.kz/...")));
  EXPECT_FALSE(state.errorDetails().contains(QStringLiteral("k=1")));
}

}  // namespace
}  // namespace maralen::testing
