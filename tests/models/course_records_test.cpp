/*
 * Checks how server JSON becomes course, comment, playback and enrolment records, and how those
 * records are written back. Each test feeds literal JSON to a model's fromJson and compares
 * fields, mostly from a table whose rows carry the input and the expected result. The readers
 * differ in strictness: some turn a bad value into a default or an empty optional, others throw
 * FormatError for the whole record. Round trips through toJson fix the key order and show which
 * values change on the way. Where a missing date falls back to the current time, the test holds a
 * ScopedVirtualClock over both the read and the comparison.
 */
#include "config/api_config.h"
#include "models/content_comment_model.h"
#include "models/content_play_model.h"
#include "models/course_enrollment_model.h"
#include "models/course_model.h"
#include "support/qt_printers.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Expected addresses are built from the configured base instead of a literal host, so the tables
// hold for whichever base URL is configured.
QString base() {
  return ApiConfig::primaryBaseUrl();
}

// Returns the keys in the object's own iteration order. The expected lists below are not
// alphabetical, so these checks also need Json to keep insertion order; a key-sorting JSON type
// would fail them.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The numeric id 42 is expected as the text "42", and every other key is absent. A missing count
// reads as 0, while a missing rating, list, address or date stays empty.
TEST(CourseRecordsTest, ACourseOfOnlyAnIdHasEveryDefault) {
  const Course course = Course::fromJson(Json::parse(R"({"courseId":42})"));
  EXPECT_EQ(course.courseId, QStringLiteral("42"));
  EXPECT_EQ(course.title, QString());
  // The counts are optionals that hold 0 when the key is absent. An empty optional means something
  // else: a value was sent but could not be read, as with "many" in the next test.
  for (const auto& count : {course.studentCount, course.lessonCount, course.duration, course.reviewCount})
    EXPECT_EQ(count, std::optional<qint64>(0));
  EXPECT_EQ(course.rating, std::nullopt);
  for (bool flag : {course.isFree, course.isPublished, course.isLiked, course.isFavorited, course.hasAccess,
                    course.requireEnrollmentApproval, course.hasEnrollmentPassword})
    EXPECT_FALSE(flag);
  // An absent list stays an empty optional and does not become a list of length zero, so callers
  // must test it before iterating.
  EXPECT_EQ(course.sections, std::nullopt);
  EXPECT_EQ(course.standaloneContents, std::nullopt);
  EXPECT_EQ(course.thumbnailUrl, std::nullopt);
  EXPECT_EQ(course.coverUrl, std::nullopt);
  EXPECT_EQ(course.createdAt, std::nullopt);
}

// At the top level of a course a bad value costs only its own field: no row may throw. Counts
// accept a JSON integer or its text ("15" gives 15) but not 15.0, and null counts as absent,
// giving 0. The rating accepts 4, "4.5" and numbers with a fraction.
TEST(CourseRecordsTest, TopLevelFieldsReadTolerantly) {
  // Each row brings its own check, because the rows look at different fields and some look at
  // several.
  const struct {
    const char* json;
    std::function<void(const Course&)> check;
  } cases[] = {
      {R"({"isFree":"true"})", [](const Course& c) { EXPECT_FALSE(c.isFree); }},
      {R"({"isFree":true,"hasAccess":1})",
       [](const Course& c) {
         EXPECT_TRUE(c.isFree);
         // Neither the number 1 here nor the string "true" in the row above turns a flag on; the
         // JSON literal true does.
         EXPECT_FALSE(c.hasAccess);
       }},
      {R"({"studentCount":"15"})", [](const Course& c) { EXPECT_EQ(c.studentCount, std::optional<qint64>(15)); }},
      {R"({"studentCount":"many"})", [](const Course& c) { EXPECT_EQ(c.studentCount, std::nullopt); }},
      {R"({"studentCount":15.0})", [](const Course& c) { EXPECT_EQ(c.studentCount, std::nullopt); }},
      {R"({"studentCount":null})", [](const Course& c) { EXPECT_EQ(c.studentCount, std::optional<qint64>(0)); }},
      {R"({"rating":"4.5"})", [](const Course& c) { EXPECT_EQ(c.rating, std::optional<double>(4.5)); }},
      {R"({"rating":4})", [](const Course& c) { EXPECT_EQ(c.rating, std::optional<double>(4.0)); }},
      {R"({"rating":"good"})", [](const Course& c) { EXPECT_EQ(c.rating, std::nullopt); }},
      {R"({"title":12,"categoryId":7})",
       [](const Course& c) {
         // Numbers are turned into text for string fields, so 12 becomes "12" and the category id
         // 7 becomes "7".
         EXPECT_EQ(c.title, QStringLiteral("12"));
         EXPECT_EQ(c.categoryId, std::optional<QString>("7"));
       }},
      {R"({"sections":{"a":1},"standaloneContents":"x"})",
       [](const Course& c) {
         // A value that is not a list at all is dropped quietly. This leniency ends inside a real
         // list, where one bad element throws; see OneWrongTypeInOneLessonFailsTheCourse.
         EXPECT_EQ(c.sections, std::nullopt);
         EXPECT_EQ(c.standaloneContents, std::nullopt);
       }},
      {R"({"createdAtUtc":"2024-05-01T10:30:00Z","updatedAt":"not a date","enrollmentStartUtc":"2024-05-02 08:00"})",
       [](const Course& c) {
         // The assertion must come before the dereferences. It leaves only this lambda when it
         // fails, so the remaining rows still run.
         ASSERT_TRUE(c.createdAt);
         EXPECT_TRUE(c.createdAt->isUtc);
         // The written form pads the fraction to milliseconds: 10:30:00Z comes back as
         // 10:30:00.000Z.
         EXPECT_EQ(c.createdAt->toIso(), QStringLiteral("2024-05-01T10:30:00.000Z"));
         EXPECT_EQ(c.updatedAt, std::nullopt);
         ASSERT_TRUE(c.enrollmentStartUtc);
         // A space in place of the T and missing seconds are accepted. Without a zone the time is
         // kept as not UTC, so it must not be treated as an instant in UTC.
         EXPECT_FALSE(c.enrollmentStartUtc->isUtc);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(Course::fromJson(Json::parse(c.json)));
  }
}

// The two pictures fill in for each other. A lone thumbnail also serves as the cover, and a
// coverMediaId builds an address for both when neither has one. In the row with id "a/../b" the
// slashes become %2F, so the id stays a single path segment and cannot climb out of the thumbnails
// folder. An address that starts with // gets https, and a given thumbnail wins over the media id.
TEST(CourseRecordsTest, PicturesFollowTheirKeysAndTheMediaId) {
  const struct {
    const char* json;
    std::optional<QString> thumbnail;
    std::optional<QString> cover;
  } cases[] = {
      {R"({"thumbnailUrl":"/uploads/a.png"})", base() + "/uploads/a.png", base() + "/uploads/a.png"},
      {R"({"coverMediaId":"abc"})", base() + "/uploads/courses/thumbnails/abc.png",
       base() + "/uploads/courses/thumbnails/abc.png"},
      // Presence decides before cleaning: a blank thumbnail does not give
      // way to the media address.
      {R"({"thumbnailUrl":"null","coverMediaUrl":"https://cdn.example.invalid/c.png"})", std::nullopt,
       "https://cdn.example.invalid/c.png"},
      {R"({"coverUrl":"https://cdn.example.invalid/cover.png","thumbnailUrl":"//cdn.example.invalid/t.png"})",
       "https://cdn.example.invalid/t.png", "https://cdn.example.invalid/cover.png"},
      {R"({"thumbnailUrl":"","coverMediaId":"a/../b"})", base() + "/uploads/courses/thumbnails/a%2F..%2Fb.png",
       base() + "/uploads/courses/thumbnails/a%2F..%2Fb.png"},
      {R"({"thumbnailUrl":"https://cdn.example.invalid/t.png","coverMediaId":"abc"})",
       "https://cdn.example.invalid/t.png", "https://cdn.example.invalid/t.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Course course = Course::fromJson(Json::parse(c.json));
    EXPECT_EQ(course.thumbnailUrl, c.thumbnail);
    EXPECT_EQ(course.coverUrl, c.cover);
  }
  // Blank text cleans to no address at all, not to the bare base URL.
  EXPECT_EQ(Course::cleanUrl(QStringLiteral("  ")), std::nullopt);
  // A relative path without a leading slash gets exactly one between it and the base.
  EXPECT_EQ(Course::cleanUrl(QStringLiteral("media/x.mp3")), base() + "/media/x.mp3");
}

// Defaults differ by level, so a default moved from sections to lessons, or the other way round,
// would break this test.
TEST(CourseRecordsTest, SectionsAndLessonsHaveTheirOwnDefaults) {
  const Course course = Course::fromJson(Json::parse(R"({"courseId":"c","sections":[{"sectionId":"s",
      "contents":[{"contentId":"l1","durationSec":300},{"contentId":"l2","duration":10,"durationSec":300}]}],
      "standaloneContents":[{"contentId":"l3","contentUrl":"./a.mp3"}]})"));
  ASSERT_TRUE(course.sections);
  // The size is asserted before front() is called, since front() on an empty list is undefined.
  ASSERT_EQ(course.sections->size(), 1);
  const CourseSection& section = course.sections->front();
  // A section without the key counts as unpublished, whereas a lesson without it counts as
  // published, as checked below.
  EXPECT_FALSE(section.isPublished);
  EXPECT_EQ(section.orderIndex, 0);
  ASSERT_TRUE(section.contents);
  ASSERT_EQ(section.contents->size(), 2);
  const CourseContent& first = section.contents->at(0);
  EXPECT_EQ(first.contentType, QStringLiteral("Video"));
  EXPECT_TRUE(first.isPublished);
  // The first lesson has only durationSec, which then fills duration with 300. The second has both
  // keys, and there duration wins with 10.
  EXPECT_EQ(first.duration, std::optional<qint64>(300));
  // Unknown progress is kept apart from false: an empty optional means the server said nothing
  // about completion.
  EXPECT_EQ(first.isCompleted, std::nullopt);
  EXPECT_EQ(section.contents->at(1).duration, std::optional<qint64>(10));
  ASSERT_TRUE(course.standaloneContents);
  // The leading dot of "./a.mp3" is dropped before the base is put in front.
  EXPECT_EQ(course.standaloneContents->front().contentUrl, base() + "/a.mp3");
}

// Below the top level, reading is strict, and one bad value rejects the entire course. A number is
// not accepted as contentId, nor "300" as a duration, nor 1.0 as an orderIndex. In the last row
// the valid first lesson does not rescue the record, so nothing is skipped silently.
TEST(CourseRecordsTest, OneWrongTypeInOneLessonFailsTheCourse) {
  const char* wrong[] = {
      R"({"sections":[{"contents":[{"contentId":7}]}]})",
      R"({"sections":[{"contents":[{"duration":"300"}]}]})",
      R"({"sections":[{"contents":{"contentId":"l"}}]})",
      R"({"sections":[{"isPublished":"true"}]})",
      R"({"sections":[{"orderIndex":1.0}]})",
      R"({"sections":[5]})",
      R"({"standaloneContents":[{"isCompleted":1}]})",
      R"({"standaloneContents":[{"contentId":"ok"},{"videoUrl":["x"]}]})",
  };
  for (const char* json : wrong) {
    SCOPED_TRACE(json);
    EXPECT_THROW(Course::fromJson(Json::parse(json)), FormatError);
  }
  // The counterpart to the first row above: the id "7" as text passes where the number 7 throws,
  // and an explicit null is treated like a missing key.
  EXPECT_NO_THROW(Course::fromJson(Json::parse(R"({"sections":[{"contents":[{"contentId":"7","sectionId":null}]}]})")));
  // The lenient top level still requires an object; an array is refused outright.
  EXPECT_THROW(Course::fromJson(Json::array()), FormatError);
}

// A lesson plays when either status is completed in any letter case, or when both are absent. The
// label is decided separately: it follows the upload status and turns to the vod status only if
// the upload status is absent. So "Processing" with "completed" is playable yet labelled as
// processing. An empty string is not the same as absent: it makes the lesson unplayable with the
// unknown label.
TEST(CourseRecordsTest, PlayabilityAndStatusLabels) {
  const struct {
    std::optional<QString> upload;
    std::optional<QString> vod;
    bool playable;
    QString label;
  } cases[] = {
      {std::nullopt, std::nullopt, true, "Дайын"}, {"Processing", "completed", true, "Өңделуде"},
      {"", std::nullopt, false, "Белгісіз"},       {"COMPLETED", "failed", true, "Дайын"},
      {std::nullopt, "Pending", false, "Күтуде"},  {"waiting", std::nullopt, false, "Күтуде"},
      {"failed", std::nullopt, false, "Сәтсіз"},   {"queued", "completed", true, "Белгісіз"},
  };
  for (const auto& c : cases) {
    // A dash marks an absent status, so it can be told from an empty one in the failure output:
    // "-/Pending" against "/-".
    SCOPED_TRACE(c.upload.value_or("-").toStdString() + "/" + c.vod.value_or("-").toStdString());
    // A fresh lesson per row keeps the statuses of one row from leaking into the next.
    CourseContent content;
    content.uploadStatus = c.upload;
    content.vodStatus = c.vod;
    EXPECT_EQ(content.isPlayable(), c.playable);
    EXPECT_EQ(content.uploadStatusText(), c.label);
  }
}

// Writes a full course, checks the exact layout, then reads it back to see what the trip changes.
TEST(CourseRecordsTest, WrittenCoursesReadBackAndKeepTheirKeyOrder) {
  // The input mixes awkward values on purpose: microseconds, a time without a zone, one with an
  // offset, and a lessonCount of "x" that cannot be read.
  const Json input = Json::parse(R"({"courseId":"c1","title":"Абай","description":"Сипаттама",
      "thumbnailUrl":"https://cdn.example.invalid/t.png","coverUrl":"https://cdn.example.invalid/c.png",
      "isFree":true,"isPublished":true,"studentCount":3,"lessonCount":"x","rating":4.5,"hasAccess":true,
      "createdAt":"2024-05-01T10:30:15.123456Z","updatedAt":"2024-05-02T08:00:00",
      "enrollmentEndUtc":"2024-06-01T00:00:00+05:00","hasEnrollmentPassword":true,
      "sections":[{"sectionId":"s1","courseId":"c1","title":"Бөлім","orderIndex":2,"isPublished":true,
        "contents":[{"contentId":"l1","title":"Сабақ","contentType":"Audio","contentUrl":"https://cdn.example.invalid/a.mp3",
          "duration":60,"orderIndex":1,"isPublished":false,"isCompleted":true,"uploadStatus":"completed"}]}],
      "standaloneContents":[]})");
  const Course course = Course::fromJson(input);
  const Json written = course.toJson();
  // The order belongs to the writer, not to the input: createdAt comes before sections in the text
  // above but after them here. Keys that the input lacked, such as shortDescription, are written
  // too.
  EXPECT_EQ(keysOf(written), (std::vector<std::string>{"courseId",
                                                       "title",
                                                       "description",
                                                       "shortDescription",
                                                       "thumbnailUrl",
                                                       "coverUrl",
                                                       "instructorName",
                                                       "isFree",
                                                       "isPublished",
                                                       "categoryId",
                                                       "categoryName",
                                                       "studentCount",
                                                       "lessonCount",
                                                       "duration",
                                                       "level",
                                                       "rating",
                                                       "reviewCount",
                                                       "isLiked",
                                                       "isFavorited",
                                                       "hasAccess",
                                                       "sections",
                                                       "standaloneContents",
                                                       "createdAt",
                                                       "updatedAt",
                                                       "enrollmentStartUtc",
                                                       "enrollmentEndUtc",
                                                       "requireEnrollmentApproval",
                                                       "hasEnrollmentPassword"}));
  // A fraction finer than milliseconds keeps all six digits, while the time without a zone is
  // padded to three and gets no Z. Adding a Z there would change which moment it means.
  EXPECT_EQ(written.at("createdAt"), "2024-05-01T10:30:15.123456Z");
  EXPECT_EQ(written.at("updatedAt"), "2024-05-02T08:00:00.000");
  // An unreadable count is written as null under its key and not left out. This is why the trip
  // back yields 0.
  EXPECT_EQ(written.at("lessonCount"), nullptr);
  EXPECT_EQ(written.at("shortDescription"), nullptr);
  EXPECT_EQ(written.at("rating"), 4.5);
  // Nested records have fixed layouts of their own. The lesson list below ends with vodStatus
  // although the input never sent it.
  EXPECT_EQ(keysOf(written.at("sections").at(0)),
            (std::vector<std::string>{"sectionId", "courseId", "title", "description", "orderIndex", "isPublished",
                                      "contents"}));
  EXPECT_EQ(keysOf(written.at("sections").at(0).at("contents").at(0)),
            (std::vector<std::string>{"contentId", "sectionId", "title", "description", "contentType", "contentUrl",
                                      "videoUrl", "thumbnailUrl", "textContent", "mediaFileId", "duration",
                                      "orderIndex", "isPublished", "isCompleted", "uploadStatus", "vodStatus"}));

  // Back again: equal, but the count without a value is 0 now.
  const Course back = Course::fromJson(written);
  // Starting from the first record and changing one field proves that nothing else moved: "x" read
  // as empty, was written as null, and null reads as 0.
  Course expected = course;
  expected.lessonCount = 0;
  EXPECT_EQ(back, expected);
  // The record settles after one trip: the count is a real 0 now, so writing and reading again
  // must change nothing.
  EXPECT_EQ(Course::fromJson(back.toJson()), back);
}

// Comments on a course may lack any key, but a present value of the wrong type throws. Comments on
// a lesson, tested further down, forgive such values.
TEST(CourseRecordsTest, CourseCommentsAreStrict) {
  // Declared before any read, so that the fallback date of the bare comment and the later
  // nowLocal() come from the same clock.
  ScopedVirtualClock clock;
  const CourseComment read = CourseComment::fromJson(Json::parse(
      R"({"commentId":3,"courseId":"c","userId":"u","userName":"Асел","content":"Жақсы","rating":5,"createdAt":"2026-01-02T03:04:05Z"})"));
  EXPECT_EQ(read.commentId, 3);
  EXPECT_EQ(read.rating, std::optional<qint64>(5));
  EXPECT_EQ(read.createdAt.toIso(), QStringLiteral("2026-01-02T03:04:05.000Z"));
  // userAvatar was not in the input but is still written, in its fixed place.
  EXPECT_EQ(keysOf(read.toJson()), (std::vector<std::string>{"commentId", "courseId", "userId", "userName",
                                                             "userAvatar", "content", "rating", "createdAt"}));
  EXPECT_EQ(CourseComment::fromJson(read.toJson()), read);

  // An empty object is a valid comment: its id becomes 0 and its date the current local time.
  const CourseComment bare = CourseComment::fromJson(Json::object());
  EXPECT_EQ(bare.commentId, 0);
  EXPECT_EQ(bare.createdAt, RecordDateTime::nowLocal());
  // A missing date falls back to now, but an unreadable one must throw, otherwise an old comment
  // would appear as just posted. The rating is a whole number here, so 4.5 fails although a course
  // rating accepts it.
  for (const char* json : {R"({"commentId":"3"})", R"({"userName":5})", R"({"rating":4.5})",
                           R"({"createdAt":"yesterday"})", R"({"createdAt":20260102})"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(CourseComment::fromJson(Json::parse(json)), FormatError);
  }
}

// Known keys are tried first in a fixed order, so url beats streamUrl even though it stands later
// in the text. A non-string value is passed over: with playUrl 5, the trimmed vodPlayURL is used.
// If no known key fits, nested objects and lists are searched, but only for absolute addresses.
// "/relative/only" is therefore ignored there, while the same kind of path under playUrl is joined
// to the base. A plain http address comes back as https.
TEST(CourseRecordsTest, ThePlayAddressIsChosenByKeyThenSearched) {
  const struct {
    const char* json;
    std::optional<QString> playUrl;
  } cases[] = {
      {R"({"data":{"media":{"source":"https://cdn.example.invalid/a.m3u8"}}})", "https://cdn.example.invalid/a.m3u8"},
      {R"({"playUrl":"   "})", std::nullopt},
      {R"({"playUrl":"/api/MediaFile/m1/stream"})", base() + "/api/MediaFile/m1/stream"},
      {R"({"data":{"meta":{"path":"/relative/only"}}})", std::nullopt},
      {R"({"playUrl":5,"vodPlayURL":" https://cdn.example.invalid/v.mp4 "})", "https://cdn.example.invalid/v.mp4"},
      {R"({"streamUrl":"https://cdn.example.invalid/s","url":"https://cdn.example.invalid/u"})",
       "https://cdn.example.invalid/u"},
      // Keys naming "play" or "source" first, then "url" or "path", then the rest.
      {R"({"other":"https://cdn.example.invalid/3","linkUrl":{"image":"https://cdn.example.invalid/2"},"playback":{"list":["no","https://cdn.example.invalid/1"]}})",
       "https://cdn.example.invalid/1"},
      {R"({"other":"https://cdn.example.invalid/3","coverPath":"https://cdn.example.invalid/2"})",
       "https://cdn.example.invalid/2"},
      {R"({"items":[1,{"deep":[["Http://no","http://cdn.example.invalid/yes"]]}]})", "https://cdn.example.invalid/yes"},
      {R"({"hasAccess":false})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json body = Json::parse(c.json);
    const ContentPlayModel model = ContentPlayModel::fromJson(body);
    EXPECT_EQ(model.playUrl, c.playUrl);
    // The whole body is kept unchanged next to the chosen address, also in the rows where no
    // address was found.
    EXPECT_EQ(model.raw, body);
  }
  // A body that is not an object gives no address here; it does not throw as the other records do.
  EXPECT_EQ(ContentPlayModel::fromJson(Json::array()).playUrl, std::nullopt);
}

// Missing keys are fine, but wrong types throw. The flag is accepted as isEnrolled or hasEnrolled,
// and the status text is matched without regard to case.
TEST(CourseRecordsTest, EnrolmentStatusesReadStrictly) {
  const EnrollmentStatusResponse approved = EnrollmentStatusResponse::fromJson(Json::parse(
      R"({"isEnrolled":true,"status":"APPROVED","hasAccess":true,"enrolledAtUtc":"2026-01-10T09:00:00Z"})"));
  EXPECT_TRUE(approved.hasEnrolled);
  EXPECT_TRUE(approved.hasAccess);
  EXPECT_EQ(approved.status, std::optional(EnrollmentStatus::approved));
  ASSERT_TRUE(approved.enrolledAtUtc);
  // The input said isEnrolled but the record is written with hasEnrolled, so equality holds only
  // because the reader knows both names.
  EXPECT_EQ(EnrollmentStatusResponse::fromJson(approved.toJson()), approved);
  EXPECT_EQ(keysOf(approved.toJson()),
            (std::vector<std::string>{"hasEnrolled", "hasAccess", "status", "canEnroll", "isEnrollmentOpen", "message",
                                      "enrolledAtUtc", "reviewedAtUtc", "enrollmentStartUtc", "enrollmentEndUtc"}));

  // Where two names compete, enrollmentStatus beats status, and isEnrolled beats hasEnrolled even
  // when it is false. Unknown status text such as "someday" becomes pending, whereas a missing or
  // null status stays empty.
  const struct {
    const char* json;
    bool enrolled;
    std::optional<EnrollmentStatus> status;
  } cases[] = {
      {R"({"enrollmentStatus":"rejected","status":"approved"})", false, EnrollmentStatus::rejected},
      {R"({"status":"someday"})", false, EnrollmentStatus::pending},
      {R"({})", false, std::nullopt},
      {R"({"status":null})", false, std::nullopt},
      {R"({"isEnrolled":false,"hasEnrolled":true})", false, std::nullopt},
      {R"({"hasEnrolled":true})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const EnrollmentStatusResponse read = EnrollmentStatusResponse::fromJson(Json::parse(c.json));
    EXPECT_EQ(read.hasEnrolled, c.enrolled);
    EXPECT_EQ(read.status, c.status);
  }
  // An unknown status word is tolerated, but a number in its place is not, and an unreadable date
  // throws too.
  for (const char* json : {R"({"hasAccess":"true"})", R"({"enrolledAtUtc":"soon"})", R"({"enrolledAtUtc":5})",
                           R"({"status":1})", R"({"isEnrolled":1})"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(EnrollmentStatusResponse::fromJson(Json::parse(json)), FormatError);
  }
  // Each status must survive the trip through its text form. The list is written by hand, so a new
  // status has to be added here to be covered.
  for (const auto status : {EnrollmentStatus::pending, EnrollmentStatus::approved, EnrollmentStatus::rejected})
    EXPECT_EQ(enrollment_status::fromString(enrollment_status::toString(status)), status);

  // Without a password the key is left out entirely and not sent as null. Comparing the dumped
  // text also fixes the key order and the compact spacing.
  EXPECT_EQ(dumpJson((EnrollRequest{"c1", std::nullopt}).toJson()), R"({"courseId":"c1"})");
  EXPECT_EQ(dumpJson((EnrollRequest{"c1", "pw"}).toJson()), R"({"courseId":"c1","enrollmentPassword":"pw"})");
}

// The lenient counterpart of the course comment: numeric ids become text, "12" is read as 12, and
// unreadable fields fall back without throwing.
TEST(CourseRecordsTest, LessonCommentsReadAnyObject) {
  ScopedVirtualClock clock;
  const ContentComment read = ContentComment::fromJson(Json::parse(
      R"({"commentId":17,"userId":5,"content":"Керемет","likeCount":"12","rating":"x","createdAt":"not a date","isLiked":"true","isQuestion":true})"));
  EXPECT_EQ(read.commentId, QStringLiteral("17"));
  EXPECT_EQ(read.userId, QStringLiteral("5"));
  // Neither a name nor a moderation state was sent, so both come from the model's defaults.
  EXPECT_EQ(read.userName, QStringLiteral("未知用户"));
  EXPECT_EQ(read.moderationStatus, QStringLiteral("Approved"));
  EXPECT_EQ(read.likeCount, std::optional<qint64>(12));
  EXPECT_EQ(read.rating, std::nullopt);
  // An unreadable date becomes the current time here, where a course comment would throw. The
  // clock declared above makes the comparison exact.
  EXPECT_EQ(read.createdAt, RecordDateTime::nowLocal());
  EXPECT_FALSE(read.isLiked);
  EXPECT_TRUE(read.isQuestion);
  const ContentComment bare = ContentComment::fromJson(Json::object());
  // Absent numbers read as 0; the rating "x" above was present but unreadable and stayed empty.
  EXPECT_EQ(bare.likeCount, std::optional<qint64>(0));
  EXPECT_EQ(bare.rating, std::optional<qint64>(0));
  EXPECT_EQ(
      keysOf(bare.toJson()),
      (std::vector<std::string>{"commentId",      "contentId",        "userId",        "userName",     "userAvatar",
                                "content",        "rating",           "createdAt",     "updatedAt",    "likeCount",
                                "isLiked",        "courseId",         "courseTitle",   "contentTitle", "instructorId",
                                "instructorName", "moderationStatus", "moderatorNote", "moderatedAt",  "isQuestion"}));
  // Back again: equal, but the unreadable rating, written as null, is 0.
  ContentComment expected = read;
  expected.rating = 0;
  // The filled-in name, state and date are written as ordinary values, so they come back
  // unchanged.
  EXPECT_EQ(ContentComment::fromJson(read.toJson()), expected);
  // The tolerance covers the fields only: the outer value must still be an object.
  EXPECT_THROW(ContentComment::fromJson(Json::array()), FormatError);
}

}  // namespace
}  // namespace maralen::testing
