/*
 * Checks an uploaded media item through its two readers, its writer, its copy method and its rules
 * for playing and listing by country. fromServerJson takes rows from the service and cleans them,
 * while fromJson reads the cached form that toJson writes and leaves most texts as they are. The
 * tests therefore cover the readers separately, then send items through toJson and fromJson to
 * show that nothing is lost. The fixture provides server settings, which decide the service's own
 * addresses, and a virtual clock, which provides fallback ids and times.
 */
#include "models/uploaded_media_item.h"

#include "support/qt_printers.h"
#include "support/server_settings_fixture.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

// Expected addresses for relative paths are built from this, so it has to agree with the primary
// address that the server settings give.
const QString kPrimary = QStringLiteral("https://api.maralen.test");

// Returns the keys in iteration order, so a comparison with a list also checks the order in which
// they were written.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Wraps the text in an optional to match the item's fields. A null pointer would give a present,
// empty text and not an absent one, so callers with a nullable pointer must test it first.
std::optional<QString> text(const char* value) {
  return QString::fromUtf8(value);
}

// Each test gets a new fixture and so a new clock. As a member, the clock is created after the
// settings base and destroyed before it.
class UploadedMediaItemTest : public ServerSettingsTest {
 protected:
  ScopedVirtualClock clock;
  // The virtual clock's start in microseconds: the id of a row without one.
  QString nowId() const { return QString::number(clock.clock.nowMs() * 1000); }
};

TEST_F(UploadedMediaItemTest, ServerRowsReadByTheirRules) {
  // Each case gives one server row and checks just the fields it is about. Json::parse runs inside
  // the loop, under the case's name, so a failure points to its row.
  const struct {
    const char* name;
    const char* json;
    std::function<void(const UploadedMediaItem&)> check;
  } cases[] = {
      {"only vodPlayUrl: the direct stream, no Tencent address",
       R"({"id":"m1","vodPlayUrl":"https://vod.example.test/v.mp4"})",
       [](const UploadedMediaItem& i) {
         // The same server field lands in different places. Alone, vodPlayUrl becomes the direct
         // address; when localUrl is there too, as in the next case, localUrl takes that place and
         // vodPlayUrl becomes the Tencent address.
         EXPECT_EQ(i.fallbackMediaUrl, text("https://vod.example.test/v.mp4"));
         EXPECT_EQ(i.tencentUrl, std::nullopt);
       }},
      {"localUrl and vodPlayUrl give both",
       R"({"id":"m1","localUrl":"/api/MediaFile/9/stream","vodPlayUrl":"https://vod.example.test/v.mp4"})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.fallbackMediaUrl, kPrimary + "/api/MediaFile/9/stream");
         EXPECT_EQ(i.tencentUrl, text("https://vod.example.test/v.mp4"));
       }},
      {"upper-case audio with a blank, blank title", R"({"id":"m1","mediaType":"AUDIO ","title":"   "})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.mediaType, QStringLiteral("audio"));
         // A blank title counts as missing, and the server reader picks the replacement by media
         // type: this one for audio, another for video.
         EXPECT_EQ(i.title, QStringLiteral("Жаңа аудио"));
       }},
      {"no type is video, untitled video", R"({"id":"m1","mediaType":"podcast"})",
       [](const UploadedMediaItem& i) {
         // A type the reader does not accept becomes video, and the replacement title follows the
         // resulting type.
         EXPECT_EQ(i.mediaType, QStringLiteral("video"));
         EXPECT_EQ(i.title, QStringLiteral("Жаңа видео"));
       }},
      {"blank category: no badges, absent name", R"({"id":"m1","mediaCategoryName":"  "})",
       [](const UploadedMediaItem& i) {
         EXPECT_TRUE(i.platformBadges.isEmpty());
         EXPECT_EQ(i.mediaCategoryName, std::nullopt);
       }},
      {"padded category: one trimmed badge", R"({"id":"m1","mediaCategoryName":"  Тарих "})",
       [](const UploadedMediaItem& i) {
         // The trimmed category name serves twice, as the field and as the single badge. A blank
         // name gives neither.
         EXPECT_EQ(i.platformBadges, QStringList({"Тарих"}));
         EXPECT_EQ(i.mediaCategoryName, text("Тарих"));
       }},
      {"topic and introduction trimmed, blanks absent",
       R"({"id":"m1","topic":" Абай жолы ","introduction":" ","title":" Т "})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.topic, text("Абай жолы"));
         EXPECT_EQ(i.introduction, std::nullopt);
         EXPECT_EQ(i.title, QStringLiteral("Т"));
       }},
      {"article texts as text, untrimmed; its picture cleaned",
       R"({"id":"m1","articleId":7,"articleTitle":" A ","articleSummary":"","articleThumbnailUrl":"/img/a.png"})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.articleId, text("7"));
         // Article texts are kept exactly as sent, so an empty summary is present and empty. Topic
         // and introduction differ: they are trimmed, and blank ones become absent.
         EXPECT_EQ(i.articleTitle, text(" A "));
         EXPECT_EQ(i.articleSummary, text(""));
         EXPECT_EQ(i.articleThumbnailUrl, kPrimary + "/img/a.png");
       }},
      {"placeholders clean to nothing", R"({"id":"m1","thumbnailUrl":"null","previewUrl":"  "})",
       [](const UploadedMediaItem& i) {
         // The word "null" sent as text is treated like a blank address, so it never reaches the
         // item as something to load.
         EXPECT_EQ(i.thumbnailUrl, std::nullopt);
         EXPECT_EQ(i.previewUrl, std::nullopt);
       }},
      {"status, error and preview kind as text", R"({"id":"m1","status":3,"errorMessage":"bad","previewKind":"hls"})",
       [](const UploadedMediaItem& i) {
         // The server's key is "status", and its number 3 is kept as the text "3".
         EXPECT_EQ(i.serverStatus, text("3"));
         EXPECT_EQ(i.errorMessage, text("bad"));
         EXPECT_EQ(i.previewKind, text("hls"));
         EXPECT_TRUE(i.platformResults.isEmpty());
         EXPECT_EQ(i.thumbnailBytes, std::nullopt);
       }},
      {"createdAtUtc before createdAt", R"({"id":"m1","createdAtUtc":"2025-03-01T10:00:00Z","createdAt":"2020-01-01"})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.uploadedAt.toIso(), QStringLiteral("2025-03-01T10:00:00.000Z")); }},
      {"createdAt when createdAtUtc is null", R"({"id":"m1","createdAtUtc":null,"createdAt":"2024-06-02T08:30:00Z"})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.uploadedAt.toIso(), QStringLiteral("2024-06-02T08:30:00.000Z")); }},
      {"a course lesson's id as a number", R"({"id":5,"courseId":42})",
       [](const UploadedMediaItem& i) {
         // Numeric ids become text, so 5 and "5" name the same item.
         EXPECT_EQ(i.id, QStringLiteral("5"));
         EXPECT_EQ(i.courseId, text("42"));
         EXPECT_TRUE(i.belongsToCourse());
       }},
      {"category id rounded", R"({"id":"m1","mediaCategoryId":-2.5})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.mediaCategoryId, std::optional<qint64>(-3)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(UploadedMediaItem::fromServerJson(Json::parse(c.json)));
  }
}

// An absent, null or empty id is replaced by the clock's time in microseconds, and an absent or
// unreadable date by the current instant. Both readers share this rule. Two such rows read at the
// same instant would get the same id.
TEST_F(UploadedMediaItemTest, MissingValuesFallBackToNow) {
  for (const char* json : {R"({})", R"({"id":null,"createdAtUtc":"yesterday"})", R"({"id":"","createdAt":""})"}) {
    SCOPED_TRACE(json);
    for (const UploadedMediaItem& item :
         {UploadedMediaItem::fromServerJson(Json::parse(json)), UploadedMediaItem::fromJson(Json::parse(json))}) {
      EXPECT_EQ(item.id, nowId());
      EXPECT_EQ(item.uploadedAt.millisSinceEpoch(), clock.clock.nowMs());
    }
  }
  // Unlike missing fields, a root that is not an object is an error in both readers.
  EXPECT_THROW(UploadedMediaItem::fromServerJson(Json::array()), FormatError);
  EXPECT_THROW(UploadedMediaItem::fromJson(Json("x")), FormatError);
}

TEST_F(UploadedMediaItemTest, CachedFormReadsByItsRules) {
  // These cases show where the cached form departs from server rows: texts keep their blanks, and
  // list values such as badges and publish results are read from the item itself.
  const struct {
    const char* name;
    const char* json;
    std::function<void(const UploadedMediaItem&)> check;
  } cases[] = {
      {"an untitled audio is a new video by title", R"({"id":"a","mediaType":" Audio"})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.mediaType, QStringLiteral("audio"));
         // The cached reader uses the video title for any untitled item, so here an audio item
         // gets it although its type was read correctly.
         EXPECT_EQ(i.title, QStringLiteral("Жаңа видео"));
       }},
      {"texts untrimmed", R"({"id":"a","title":" T ","topic":" x ","mediaCategoryName":" c ","serverStatus":""})",
       [](const UploadedMediaItem& i) {
         EXPECT_EQ(i.title, QStringLiteral(" T "));
         EXPECT_EQ(i.topic, text(" x "));
         EXPECT_EQ(i.mediaCategoryName, text(" c "));
         EXPECT_EQ(i.serverStatus, text(""));
         // The empty status is kept as a present value, but it does not count as a status when the
         // item is considered for listing.
         EXPECT_FALSE(i.hasAnyServerStatus());
       }},
      {"results: exact names only, other entries skipped",
       R"({"id":"a","platformResults":[{"platform":"YouTube","status":"done"},
           {"platform":" tencent ","status":"inProgress","message":"half"},7,null]})",
       [](const UploadedMediaItem& i) {
         // Four elements give two results, because 7 and null are not objects. The padded "
         // tencent " is still matched, and the status "done" reads as pending.
         ASSERT_EQ(i.platformResults.size(), 2);
         EXPECT_EQ(i.platformResults[0],
                   (MediaVideoPlatformResult{MediaVideoPlatform::youtube, MediaVideoPublishStatus::pending, {}}));
         EXPECT_EQ(i.platformResults[1], (MediaVideoPlatformResult{MediaVideoPlatform::tencent,
                                                                   MediaVideoPublishStatus::inProgress, text("half")}));
       }},
      {"badges: texts of the elements, blanks dropped, kept ones untrimmed",
       R"({"id":"a","platformBadges":[" Тарих ","",5,"  ",null]})",
       [](const UploadedMediaItem& i) {
         // Elements are turned into text before the blank check, so 5 survives as "5". Null and
         // blank elements are dropped, and the kept " Тарих " is not trimmed.
         EXPECT_EQ(i.platformBadges, QStringList({" Тарих ", "5"}));
       }},
      {"bytes decoded", R"({"id":"a","thumbnailBytesBase64":"AAEC/w=="})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.thumbnailBytes, QByteArray::fromHex("000102ff")); }},
      {"undecodable bytes give none", R"({"id":"a","thumbnailBytesBase64":"**not base64**"})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.thumbnailBytes, std::nullopt); }},
      {"a platform address equal to the fallback goes",
       R"({"id":"a","fallbackMediaUrl":"https://cdn.example.test/a.mp4","tencentUrl":" https://cdn.example.test/a.mp4 ",
           "youtubeUrl":"https://youtu.be/x"})",
       [](const UploadedMediaItem& i) {
         // The Tencent address matches the fallback once its outer blanks are removed, so it adds
         // no second source and is dropped. The YouTube address differs and stays.
         EXPECT_EQ(i.tencentUrl, std::nullopt);
         EXPECT_EQ(i.youtubeUrl, text("https://youtu.be/x"));
       }},
      {"course id from a later key", R"({"id":"a","courseId":0,"course_id":"abc"})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.courseId, text("abc")); }},
      {"category id from text", R"({"id":"a","mediaCategoryId":" 7 "})",
       [](const UploadedMediaItem& i) { EXPECT_EQ(i.mediaCategoryId, std::optional<qint64>(7)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(UploadedMediaItem::fromJson(Json::parse(c.json)));
  }
  // A list value that is not a list spoils the item.
  for (const char* json : {R"({"platformResults":{}})", R"({"platformBadges":"Тарих"})"}) {
    SCOPED_TRACE(json);
    // Neither object has an id, but a missing id alone does not throw, so the error comes from the
    // list value of the wrong type.
    EXPECT_THROW(UploadedMediaItem::fromJson(Json::parse(json)), FormatError);
  }
  // Null is accepted as an absent list, which separates it from the wrong types above.
  EXPECT_NO_THROW(UploadedMediaItem::fromJson(Json::parse(R"({"platformResults":null,"platformBadges":null})")));
}

TEST_F(UploadedMediaItemTest, CourseIdsAndIntegers) {
  const struct {
    const char* json;
    std::optional<QString> id;
  } courseIds[] = {
      {R"({"courseId":0,"course_id":"abc"})", text("abc")},
      {R"({"courseId":"00000000-0000-0000-0000-000000000000"})", std::nullopt},
      {R"({"CourseId":"NuLl"})", std::nullopt},
      {R"({"courseContentId":"--"})", std::nullopt},
      {R"({"courseId":42})", text("42")},
      {R"({"courseId":null,"CourseContentId":" c-7 "})", text("c-7")},
      {R"({"courseId":" ","CourseId":"0"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  // The keys are tried in turn until one holds a usable id. In the first case courseId is 0, which
  // means no course, so course_id supplies "abc". Blank text, "--" and the word null in any case
  // are skipped too, and an accepted id is trimmed, as " c-7 " shows.
  for (const auto& c : courseIds) EXPECT_EQ(UploadedMediaItem::readCourseId(Json::parse(c.json)), c.id) << c.json;

  // Halves round away from zero: 3.5 gives 4 and -2.5 gives -3. Text is trimmed and must be a
  // whole number, so "7a" is refused. 1e300 does not fit in 64 bits and gives nothing instead of
  // an overflowed value.
  const struct {
    const char* json;
    std::optional<qint64> value;
  } integers[] = {
      {"3.5", 4},
      {"-2.5", -3},
      {"2.4", 2},
      {"\" 7 \"", 7},
      {"\"7a\"", std::nullopt},
      {"12", 12},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& c : integers) {
    // The function takes a pointer, so the parsed value needs a name to stay alive during the
    // call.
    const Json value = Json::parse(c.json);
    EXPECT_EQ(UploadedMediaItem::parseNullableInt(&value), c.value) << c.json;
  }
  // A null pointer stands for a key that was not found and gives no value.
  EXPECT_EQ(UploadedMediaItem::parseNullableInt(nullptr), std::nullopt);
}

TEST_F(UploadedMediaItemTest, PlatformAddressesThatMerelyNameTheOwnStreamGo) {
  // An address is dropped when it merely points back at the service's own file. Host and path both
  // matter: /api/MediaFile/12/stream goes on the primary host but stays on another one, and on the
  // primary host /download and /other/stream stay. The path is matched without regard to case, and
  // "stream" need not be its last part.
  const struct {
    const char* url;
    const char* fallback;
    std::optional<QString> kept;
  } cases[] = {
      {"https://api.maralen.test/api/MediaFile/12/stream", nullptr, std::nullopt},
      {"https://other.example.test/api/MediaFile/12/stream", nullptr,
       text("https://other.example.test/api/MediaFile/12/stream")},
      {"https://api.maralen.test/api/mediafile/12/download", nullptr,
       text("https://api.maralen.test/api/mediafile/12/download")},
      {"https://api.maralen.test/api/mediafile/12/video/stream/x", nullptr, std::nullopt},
      {"https://api.maralen.test/uploads/media/api/mediafile/1.mp4", nullptr, std::nullopt},
      {"https://api.maralen.test/other/stream", nullptr, text("https://api.maralen.test/other/stream")},
      {"  https://youtu.be/abc  ", nullptr, text("https://youtu.be/abc")},
      {"https://youtu.be/abc", " https://youtu.be/abc ", std::nullopt},
      // The legacy host is the primary one: equal after migration, and a
      // stream on it is the service's own.
      {"https://old-maralen.test/v.mp4", "https://api.maralen.test/v.mp4", std::nullopt},
      {"https://old-maralen.test/api/MediaFile/3/stream", nullptr, std::nullopt},
      {"   ", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A null fallback must become an absent value here, because text() would turn it into a
    // present, empty one.
    const std::optional<QString> fallback = c.fallback ? text(c.fallback) : std::nullopt;
    EXPECT_EQ(UploadedMediaItem::normalizeCachedPlatformUrl(text(c.url), fallback), c.kept);
  }
  // Without an address the result is absent, whatever the fallback holds.
  EXPECT_EQ(UploadedMediaItem::normalizeCachedPlatformUrl(std::nullopt, text("x")), std::nullopt);
}

// Gives a value to each of the 24 written fields, so a field lost in writing, reading or copying
// shows up in a comparison. The platform addresses must differ from the fallback and must not be
// streams of the service itself, or fromJson would drop them and the round trip would fail. A new
// field should be set here too.
UploadedMediaItem fullItem() {
  UploadedMediaItem item;
  item.id = QStringLiteral("m-1");
  item.mediaType = QStringLiteral("audio");
  item.title = QStringLiteral("Кітапбаян: Абай");
  // The optional is dereferenced unchecked, so the text has to be a valid date. Its microseconds
  // would expose a writer that stops at milliseconds.
  item.uploadedAt = *RecordDateTime::parseIso(QStringLiteral("2025-05-01T10:30:15.123456Z"));
  item.topic = QStringLiteral("Абай жолы");
  item.introduction = QStringLiteral("Кіріспе");
  item.articleId = QStringLiteral("a1");
  item.articleTitle = QStringLiteral("Мақала");
  item.articleSummary = QStringLiteral("Қысқаша");
  item.articleThumbnailUrl = kPrimary + "/img/a.png";
  item.courseId = QStringLiteral("c9");
  item.mediaCategoryId = 3;
  item.mediaCategoryName = QStringLiteral("Тарих");
  item.thumbnailUrl = kPrimary + "/img/t.png";
  // The length is passed explicitly because these are raw bytes, not text: one byte of 0x89, three
  // letters and the line ending make 6.
  item.thumbnailBytes = QByteArray("\x89PNG\r\n", 6);
  item.youtubeUrl = QStringLiteral("https://youtu.be/abc");
  item.tencentUrl = QStringLiteral("https://vod.example.test/v.mp4");
  item.fallbackMediaUrl = kPrimary + "/api/MediaFile/9/stream";
  item.previewUrl = kPrimary + "/api/MediaFile/9/preview";
  item.previewKind = QStringLiteral("audio");
  item.platformBadges = {QStringLiteral("Тарих"), QStringLiteral("Жаңа")};
  item.platformResults = {{MediaVideoPlatform::youtube, MediaVideoPublishStatus::succeeded, std::nullopt},
                          {MediaVideoPlatform::tencent, MediaVideoPublishStatus::failed, QStringLiteral("quota")}};
  item.serverStatus = QStringLiteral("ready");
  // Present but empty, to show that the cached form keeps this apart from an absent error.
  item.errorMessage = QStringLiteral("");
  return item;
}

TEST_F(UploadedMediaItemTest, TheWrittenFormKeepsItsKeyOrderAndReadsBack) {
  const UploadedMediaItem item = fullItem();
  const Json written = item.toJson();
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id",
                                                       "mediaType",
                                                       "title",
                                                       "uploadedAt",
                                                       "topic",
                                                       "introduction",
                                                       "articleId",
                                                       "articleTitle",
                                                       "articleSummary",
                                                       "articleThumbnailUrl",
                                                       "courseId",
                                                       "mediaCategoryId",
                                                       "mediaCategoryName",
                                                       "thumbnailUrl",
                                                       "thumbnailBytesBase64",
                                                       "youtubeUrl",
                                                       "tencentUrl",
                                                       "fallbackMediaUrl",
                                                       "previewUrl",
                                                       "previewKind",
                                                       "platformBadges",
                                                       "platformResults",
                                                       "serverStatus",
                                                       "errorMessage"}));
  EXPECT_EQ(written["uploadedAt"], "2025-05-01T10:30:15.123456Z");
  EXPECT_EQ(written["mediaCategoryId"], Json(3));
  // Six bytes form two full groups of three, so the encoded text has eight characters and no
  // padding.
  EXPECT_EQ(written["thumbnailBytesBase64"], "iVBORw0K");
  EXPECT_EQ(dumpJson(written["platformResults"]),
            QByteArray(R"([{"platform":"youtube","status":"succeeded","message":null},)"
                       R"({"platform":"tencent","status":"failed","message":"quota"}])"));
  // Compares the whole item, so the bytes, badges and publish results must survive as well as the
  // plain texts.
  EXPECT_EQ(UploadedMediaItem::fromJson(written), item);

  // Without bytes the key is not written; absent values are null.
  UploadedMediaItem bare;
  // Id, title and time are set because fromJson replaces missing ones with the clock's values or a
  // default title, and the item read back would then differ.
  bare.id = QStringLiteral("b");
  bare.title = QStringLiteral("B");
  bare.uploadedAt = *RecordDateTime::parseIso(QStringLiteral("2025-05-01T10:30:00"));
  const Json bareJson = bare.toJson();
  EXPECT_FALSE(bareJson.contains("thumbnailBytesBase64"));
  // 24 keys less the one for the bytes. The other absent values still take up a key, with null as
  // the value.
  EXPECT_EQ(bareJson.size(), 23u);
  EXPECT_TRUE(bareJson["topic"].is_null());
  EXPECT_TRUE(bareJson["mediaCategoryId"].is_null());
  // This time was given without a zone, so it is written without a Z and read back as local time.
  EXPECT_EQ(bareJson["uploadedAt"], "2025-05-01T10:30:00.000");
  const UploadedMediaItem back = UploadedMediaItem::fromJson(bareJson);
  EXPECT_EQ(back, bare);
  EXPECT_EQ(back.uploadedAt.millisSinceEpoch(), bare.uploadedAt.millisSinceEpoch());

  // A server row read, written and read back keeps every field.
  const UploadedMediaItem fromServer = UploadedMediaItem::fromServerJson(Json::parse(
      R"({"id":"s1","mediaType":"video","title":"Видео","createdAtUtc":"2025-01-02T03:04:05Z","mediaCategoryId":"4",
          "mediaCategoryName":"Ғылым","youtubeUrl":"https://youtu.be/q","localUrl":"/api/MediaFile/1/stream",
          "vodPlayUrl":"https://vod.example.test/1.mp4","status":"processing","courseContentId":"c1"})"));
  // The cached form uses the item's own names, not the server's: status is written as
  // serverStatus, courseContentId as courseId, and vodPlayUrl as tencentUrl. The second reading
  // must therefore not depend on any server key.
  EXPECT_EQ(UploadedMediaItem::fromJson(fromServer.toJson()), fromServer);
}

TEST_F(UploadedMediaItemTest, CopyWithReplacesOnlyWhatIsGiven) {
  const UploadedMediaItem item = fullItem();
  // An empty set of changes leaves each field as it was; it does not clear them.
  EXPECT_EQ(item.copyWith({}), item);
  const UploadedMediaItem changed = item.copyWith(
      {.title = QStringLiteral("Жаңа"), .topic = QString(), .mediaCategoryId = 8, .serverStatus = QStringLiteral("x")});
  EXPECT_EQ(changed.title, QStringLiteral("Жаңа"));
  // An empty text counts as a given value, so the topic becomes present and empty. It is neither
  // left unchanged nor made absent.
  EXPECT_EQ(changed.topic, std::optional<QString>(QString()));
  EXPECT_EQ(changed.mediaCategoryId, std::optional<qint64>(8));
  EXPECT_EQ(changed.serverStatus, text("x"));
  // Starts from the original and applies the same four changes, so the comparison also fails if
  // copyWith touches a field it was not asked to change.
  UploadedMediaItem expected = item;
  expected.title = changed.title;
  expected.topic = changed.topic;
  expected.mediaCategoryId = 8;
  expected.serverStatus = changed.serverStatus;
  EXPECT_EQ(changed, expected);
  // id, time, bytes and badges always stay.
  EXPECT_EQ(changed.id, item.id);
  EXPECT_EQ(changed.thumbnailBytes, item.thumbnailBytes);
  EXPECT_EQ(changed.platformBadges, item.platformBadges);
}

TEST_F(UploadedMediaItemTest, PlayabilityAndListingByCountry) {
  // Builds an item with just a type and whatever the callback sets, so each case depends on one
  // source or status. The callback runs before this returns, so the lambdas in the table can
  // safely refer to local variables.
  const auto with = [](const char* type, std::function<void(UploadedMediaItem&)> set) {
    UploadedMediaItem item;
    item.id = QStringLiteral("x");
    item.mediaType = QString::fromLatin1(type);
    set(item);
    return item;
  };
  const QString url = QStringLiteral("https://cdn.example.test/m");
  const std::optional<QString> cn = QStringLiteral("CN");
  const std::optional<QString> kz = QStringLiteral("KZ");
  // Playing and listing are separate answers. A video with nothing but a YouTube address plays
  // elsewhere but not in CN, yet with a status it is listed in CN all the same. A preview is
  // enough for audio but not for video, and blank addresses do not count. An error text or a
  // publish result also gets an item listed although nothing can be played.
  const struct {
    const char* name;
    UploadedMediaItem item;
    bool playableElsewhere;
    bool playableInCn;
    bool listedInCn;
  } cases[] = {
      {"video, YouTube only", with("video", [&](auto& i) { i.youtubeUrl = url; }), true, false, false},
      {"video, YouTube only, with a status",
       with("video",
            [&](auto& i) {
              i.youtubeUrl = url;
              i.serverStatus = QStringLiteral("processing");
            }),
       true, false, true},
      {"video, Tencent", with("video", [&](auto& i) { i.tencentUrl = url; }), true, true, true},
      {"video, direct", with("video", [&](auto& i) { i.fallbackMediaUrl = url; }), true, true, true},
      {"video, preview only", with("video", [&](auto& i) { i.previewUrl = url; }), false, false, false},
      {"video, blank addresses", with("video", [](auto& i) { i.youtubeUrl = QStringLiteral("  "); }), false, false,
       false},
      {"audio, preview", with("audio", [&](auto& i) { i.previewUrl = url; }), true, true, true},
      {"audio, YouTube only", with("audio", [&](auto& i) { i.youtubeUrl = url; }), false, false, false},
      {"audio, error text only", with("audio", [](auto& i) { i.errorMessage = QStringLiteral("failed"); }), false,
       false, true},
      {"video, a publish result", with("video", [](auto& i) { i.platformResults = {MediaVideoPlatformResult{}}; }),
       false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unknown country is treated like one outside CN, so YouTube remains a usable source.
    EXPECT_EQ(c.item.isPlayableForCountry(std::nullopt), c.playableElsewhere);
    EXPECT_EQ(c.item.isPlayableForCountry(kz), c.playableElsewhere);
    EXPECT_EQ(c.item.isPlayableForCountry(cn), c.playableInCn);
    EXPECT_EQ(c.item.shouldAppearForCountry(cn), c.listedInCn);
    // Outside CN the listing follows from the two other answers: the item is playable there or has
    // some status.
    EXPECT_EQ(c.item.shouldAppearForCountry(kz), c.playableElsewhere || c.item.hasAnyServerStatus());
  }
  // This question is wider than playing by country: a preview alone satisfies it even for a video,
  // which the table above reports as not playable. A blank preview still counts as none.
  EXPECT_TRUE(with("video", [&](auto& i) { i.previewUrl = url; }).hasAnyPlayableSource());
  EXPECT_FALSE(with("video", [](auto& i) { i.previewUrl = QStringLiteral(" "); }).hasAnyPlayableSource());
}

}  // namespace
}  // namespace maralen::testing
