/*
 * Checks how courses and uploaded media are merged into one list of book summaries. The rules are
 * tested in the order they build on each other: recognising the marker words, collecting a
 * course's lessons, telling audio from video, then filtering and de-duplicating the whole
 * catalogue. Small builders create the inputs; courses go through Course::fromJson, so its
 * defaults apply here too, while uploads are filled in directly. Positions in the resulting list
 * matter as much as its members.
 */
#include "models/media_book_summary.h"

#include "support/qt_printers.h"
#include "support/server_settings_fixture.h"
#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// By default a published video at order 0, so a test spells out only what it is about.
Json lesson(const char* id, const char* title, const char* type = "Video", int order = 0, bool published = true) {
  return Json{
      {"contentId", id}, {"title", title}, {"contentType", type}, {"orderIndex", order}, {"isPublished", published}};
}

// The published flag is written out because a course without it reads as unpublished and would
// drop out of the catalogue.
Course course(const char* id, const char* title, Json sections = Json::array(), bool published = true,
              Json extra = Json::object()) {
  Json json = {{"courseId", id}, {"title", title}, {"isPublished", published}, {"sections", std::move(sections)}};
  // The extra keys are laid over the object last, so they can also replace one of the standard
  // keys.
  for (auto it = extra.begin(); it != extra.end(); ++it) json[it.key()] = it.value();
  return Course::fromJson(json);
}

// No isPublished is set, so the section reads as unpublished, yet its lessons are still expected
// in the results: only the lesson's own flag hides it. The id comes from the order, so two
// sections with the same order would share one.
Json section(int order, Json lessons) {
  // Built through QString: GCC 12's overlap check misreads "s" + std::to_string at -O3.
  const std::string id = QStringLiteral("s%1").arg(order).toStdString();
  return Json{{"sectionId", id}, {"orderIndex", order}, {"contents", std::move(lessons)}};
}

// The fallback address is what makes the item playable; tests reset it to get an item that has
// nothing to play.
UploadedMediaItem upload(const char* id, const char* title, const char* type = "video") {
  UploadedMediaItem item;
  item.id = QString::fromUtf8(id);
  item.title = QString::fromUtf8(title);
  item.mediaType = QString::fromLatin1(type);
  item.fallbackMediaUrl = QStringLiteral("https://cdn.example.test/") + item.id;
  return item;
}

QStringList idsOf(const QList<MediaBookSummary>& list) {
  QStringList out;
  for (const MediaBookSummary& s : list) out << s.id();
  return out;
}

QStringList titlesOf(const QList<CourseContent>& lessons) {
  QStringList out;
  for (const CourseContent& l : lessons) out << l.title;
  return out;
}

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class MediaBookSummaryRulesTest : public ServerSettingsTest {};

// The two words must meet within a single field: "Кітап" in the title and "Баян" in the category
// do not match. Between them a hyphen, en dash, underscore, spaces or nothing at all is accepted,
// in any letter case, and text converted by kz2tote matches as well.
TEST_F(MediaBookSummaryRulesTest, MarkersInAnyScriptAndSpelling) {
  const struct {
    std::optional<QString> title;
    std::optional<QString> category;
    std::optional<QString> topic;
    bool matches;
  } cases[] = {
      {QStringLiteral("Кітап-баян: Абай жолы"), std::nullopt, std::nullopt, true},
      {QStringLiteral("КІТАП\u2013БАИЯН"), std::nullopt, std::nullopt, true},
      {std::nullopt, QStringLiteral("кітап_баян"), std::nullopt, true},
      {Kz2ToteService::kz2tote(QStringLiteral("Кітапбаян: Абай жолы")), std::nullopt, std::nullopt, true},
      {QStringLiteral("Абай"), std::nullopt, QStringLiteral("  кітап  баян "), true},
      {QStringLiteral("Кітап"), QStringLiteral("Баян"), std::nullopt, false},
      {QStringLiteral("Кітапхана"), std::nullopt, std::nullopt, false},
      {std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MediaBookSummary::matches(c.title, c.category, c.topic), c.matches)
        << c.title.value_or("-").toStdString() << " / " << c.topic.value_or("-").toStdString();
}

// Standalone lessons come first, then the sections by orderIndex, each group sorted by its own
// lesson order. Section 2 is listed before section 1 in the input, yet a1 (3) and a2 (5) precede
// b1. Unpublished lessons are left out, and a section without contents adds nothing.
TEST_F(MediaBookSummaryRulesTest, LessonsInCourseOrder) {
  Json json = {
      {"courseId", "c"},
      {"title", "C"},
      {"standaloneContents",
       {lesson("x2", "x2", "Video", 2), lesson("x1", "x1", "Video", 1), lesson("x0", "hidden", "Video", 0, false)}},
      {"sections",
       {section(2, {lesson("b1", "b1")}),
        section(1, {lesson("a2", "a2", "Video", 5), lesson("a1", "a1", "Video", 3),
                    lesson("a0", "draft", "Video", 1, false)}),
        Json{{"sectionId", "empty"}, {"orderIndex", 0}}}}};
  EXPECT_EQ(titlesOf(MediaBookSummary::contents(Course::fromJson(json))), QStringList({"x1", "x2", "a1", "a2", "b1"}));
  EXPECT_TRUE(MediaBookSummary::contents(course("e", "E")).isEmpty());
}

// Published lessons decide first: one audio lesson is enough, and video lessons without audio mean
// no, whatever the title says. Only when no lesson is audio or video are the words of the title
// and descriptions searched. Types are compared trimmed and without regard to case.
TEST_F(MediaBookSummaryRulesTest, AudioByLessonTypesThenByWords) {
  const struct {
    const char* name;
    Course course;
    bool audio;
  } cases[] = {
      {"audio lessons beat a video title",
       course("c", "Видео сабақ", {section(1, {lesson("l1", "a", "Audio "), lesson("l2", "b", " AUDIO")})}), true},
      {"one audio lesson among video ones",
       course("c", "C", {section(1, {lesson("l1", "a", "Video"), lesson("l2", "b", "audio")})}), true},
      {"video lessons beat an audio title", course("c", "Аудио", {section(1, {lesson("l1", "a", "Video")})}), false},
      {"unpublished audio lessons do not count",
       course("c", "C", {section(1, {lesson("l1", "a", "Audio", 0, false), lesson("l2", "b", "Video")})}), false},
      {"no types: a podcast description",
       course("c", "C", {section(1, {lesson("l1", "a", "Text")})}, true, {{"description", "A weekly Podcast"}}), true},
      {"no types: a song inside a longer word", course("c", "Әні бар кітап"), true},
      {"no types: the tote word",
       course("c", "C", Json::array(), true, {{"shortDescription", toStd(Kz2ToteService::kz2tote("дыбыс"))}}), true},
      {"no types and no hints", course("c", "Роман"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaBookSummary::isAudioCourse(c.course), c.audio);
    // The summary must agree with the static rule for the same course.
    EXPECT_EQ(MediaBookSummary(c.course).isAudio(), c.audio);
  }
  // An upload has no lessons, so its own media type decides.
  EXPECT_TRUE(MediaBookSummary(upload("u", "U", "audio")).isAudio());
  EXPECT_FALSE(MediaBookSummary(upload("u", "U", "video")).isAudio());
}

// Every candidate breaks at most one rule, so each absence from the expected list points to one
// cause.
TEST_F(MediaBookSummaryRulesTest, TheCatalogueLeavesOutLessonsAndUnplayableUploads) {
  Json lessons = {lesson("l1", "Абай жолы\u2013бірінші бөлім"), lesson("l2", "Екінші")};
  // Links the second lesson to the upload "media-7", which must then disappear from the list
  // because the lesson already covers it.
  lessons[1]["mediaFileId"] = "media-7";
  // c1, c4 and c5 qualify by title, category and converted title. The others fail: c2 has the
  // marker only in its description, c3 is unpublished, and one has an empty id.
  const QList<Course> courses = {
      course("c1", "Кітап-баян: Абай жолы", {section(1, lessons)}),
      course("c2", "Роман", Json::array(), true, {{"description", "Кітапбаян"}}),
      course("c3", "Кітапбаян: жоба", {section(1, {lesson("l3", "Жасырын сабақ")})}, false),
      course("", "Кітапбаян: id жоқ"),
      course("c4", "Тарих", Json::array(), true, {{"categoryName", "КІТАПБАЯН"}}),
      course("c5", toStd(Kz2ToteService::kz2tote("Кітапбаян Қозы Көрпеш")).c_str()),
  };
  UploadedMediaItem byTopic = upload("u-topic", "Қозы Көрпеш");
  byTopic.topic = QStringLiteral("кітап баян");
  UploadedMediaItem lessonOfCourse = upload("u-course", "Кітапбаян 1");
  // An upload that belongs to a course is left out although its title carries the marker.
  lessonOfCourse.courseId = QStringLiteral("c1");
  UploadedMediaItem unplayable = upload("u-none", "Кітапбаян 2");
  unplayable.fallbackMediaUrl.reset();
  UploadedMediaItem followed = unplayable;
  followed.id = QStringLiteral("u-status");
  // Still without an address, but a server status keeps it in the list; the otherwise equal item
  // without one is dropped.
  followed.serverStatus = QStringLiteral("processing");
  UploadedMediaItem cnOnly = upload("u-youtube", "Кітапбаян 3");
  cnOnly.fallbackMediaUrl.reset();
  // A YouTube address alone is enough to count as playable.
  cnOnly.youtubeUrl = QStringLiteral("https://youtu.be/x");
  UploadedMediaItem titledLikeLesson = upload("u-title", "Кітапбаян");
  // Equals the title of lesson l1 once case and the en dash are ignored, so it counts as a repeat
  // of that lesson. The marker sits in the category, so a missing marker cannot be the reason for
  // its absence.
  titledLikeLesson.title = QStringLiteral("абай жолы бірінші бөлім");
  titledLikeLesson.mediaCategoryName = QStringLiteral("Кітапбаян");
  // Matches a lesson of the unpublished course c3. That course is not listed, but its lessons
  // still hide uploads with the same title.
  UploadedMediaItem hiddenByDraft = upload("u-draft", "жасырын_сабақ");
  hiddenByDraft.topic = QStringLiteral("Кітапбаян");
  const QList<UploadedMediaItem> uploads = {
      byTopic,
      upload("l2", "Кітапбаян: l2"),
      upload("media-7", "Кітапбаян: media"),
      lessonOfCourse,
      unplayable,
      followed,
      cnOnly,
      upload("u-plain", "Жай видео"),
      titledLikeLesson,
      hiddenByDraft,
      upload("", "Кітапбаян"),
  };
  const QList<MediaBookSummary> list = MediaBookSummary::fromCatalog(courses, uploads);
  // Courses come first, then uploads, each in input order. The prefixes keep a course and an
  // upload with the same id from colliding.
  EXPECT_EQ(idsOf(list), QStringList({"course_c1", "course_c4", "course_c5", "upload_u-topic", "upload_u-status",
                                      "upload_u-youtube"}));
  // A summary holds either a course or an upload; the accessor for the other kind returns null, so
  // callers must check before dereferencing.
  ASSERT_TRUE(list[0].course());
  EXPECT_EQ(list[0].course()->courseId, QStringLiteral("c1"));
  EXPECT_EQ(list[0].upload(), nullptr);
  ASSERT_TRUE(list[3].upload());
  EXPECT_EQ(*list[3].upload(), byTopic);
  EXPECT_EQ(list[3].title(), QStringLiteral("Қозы Көрпеш"));
}

// Entries with the same id collapse into one that keeps the first position but carries the last
// content. c1 appears first and third, so index 0 shows the third title, and u1 behaves the same
// among the uploads.
TEST_F(MediaBookSummaryRulesTest, ALaterEntryUnderAKeyTakesTheFirstOnesPlace) {
  UploadedMediaItem first = upload("u1", "Кітапбаян: бірінші");
  UploadedMediaItem second = upload("u2", "Кітапбаян: екінші");
  UploadedMediaItem again = upload("u1", "Кітапбаян: жаңа");
  const QList<Course> courses = {course("c1", "Кітапбаян А"), course("c2", "Кітапбаян Б"), course("c1", "Кітапбаян В")};
  const QList<MediaBookSummary> list = MediaBookSummary::fromCatalog(courses, {first, second, again});
  // Asserted, not merely expected, because the lines below index into the list.
  ASSERT_EQ(idsOf(list), QStringList({"course_c1", "course_c2", "upload_u1", "upload_u2"}));
  EXPECT_EQ(list[0].title(), QStringLiteral("Кітапбаян В"));
  EXPECT_EQ(list[2].title(), QStringLiteral("Кітапбаян: жаңа"));
  EXPECT_TRUE(MediaBookSummary::fromCatalog({}, {}).isEmpty());
}

}  // namespace
}  // namespace maralen::testing
