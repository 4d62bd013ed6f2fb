// The demo's courses as the course client reads them from the demo service:
// the catalogue with its book summaries, each course's page and comments,
// and the demo user's own courses.
#include "services/client_chain_fixture.h"
#include "services/content_comment_service.h"
#include "services/course_service.h"
#include "services/user_service.h"
#include "support/fake_service_demo.h"

#include <QDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class DemoCoursesTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
    answers = std::make_unique<DemoAnswers>(QStringList{data});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
  }
  // The course client is disposed while the base fixture is still up, the reverse of the order in
  // SetUp.
  void TearDown() override {
    courses.dispose();
    ClientChainTest::TearDown();
  }

  std::unique_ptr<DemoAnswers> answers;
  CourseService courses;
};

// Lower case and without spaces, "Кітап баян" and "КІТАПБАЯН" both become "кітапбаян" and match
// anywhere in the title. Only the plain space is removed, so a hyphen or a no-break space inside
// the word prevents the match.
bool isSummary(const Course& course) {
  QString title = course.title.toLower();
  title.remove(u' ');
  return title.contains(QStringLiteral("кітапбаян"));
}

// Collects the distinct lower-case content types of the lessons in sections: "Audio" and "audio"
// give "audio", while "audio" with "video" gives "mixed". A course with no such lessons is "mixed"
// too, and standalone contents are not looked at.
QString kindOf(const Course& course) {
  QSet<QString> kinds;
  for (const CourseSection& section : course.sections.value_or(QList<CourseSection>()))
    for (const CourseContent& content : section.contents.value_or(QList<CourseContent>()))
      kinds.insert(content.contentType.toLower());
  return kinds.size() == 1 ? *kinds.begin() : QStringLiteral("mixed");
}

TEST_F(DemoCoursesTest, TheCatalogueHasAnAudioAndAVideoSummaryWithLessons) {
  const QList<Course> catalogue = runTask(courses.getCourses(200, 1));
  // With exactly two summaries expected below, three courses mean that at least one is not a
  // summary.
  ASSERT_GE(catalogue.size(), 3);
  QStringList summaryKinds;
  for (const Course& course : catalogue) {
    SCOPED_TRACE(course.courseId.toStdString());
    EXPECT_TRUE(course.isPublished);
    ASSERT_TRUE(course.sections);
    EXPECT_FALSE(course.sections->isEmpty());
    if (isSummary(course)) summaryKinds << kindOf(course);

    // Its page and its comments are served too.
    const std::optional<Course> page = runTask(courses.getCourseById(course.courseId));
    ASSERT_TRUE(page);
    // Whole courses are compared, so the demo's catalogue entry and its course page have to be
    // changed together.
    EXPECT_EQ(*page, course);
    EXPECT_FALSE(runTask(courses.getCourseComments(course.courseId)).isEmpty());
  }
  // Catalogue order does not matter, but the count does: a third summary, or one of kind "mixed",
  // fails the comparison.
  summaryKinds.sort();
  EXPECT_EQ(summaryKinds, QStringList({"audio", "video"}));
}

TEST_F(DemoCoursesTest, TheUsersOwnCoursesAreInTheCatalogue) {
  const QList<Course> catalogue = runTask(courses.getCourses(200, 1));
  const QList<Course> mine = runTask(courses.getMyCourses());
  // An empty list would pass the loop below without checking anything.
  ASSERT_FALSE(mine.isEmpty());
  for (const Course& course : mine) {
    SCOPED_TRACE(course.courseId.toStdString());
    EXPECT_TRUE(course.hasAccess);
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                            [&](const Course& c) { return c.courseId == course.courseId; }));
  }
}

// Every lesson has its text and its comments; a signed-in reader can post
// and like, and the refused lesson stays refused.
TEST_F(DemoCoursesTest, EveryLessonHasItsTextAndCommentsThatCanBePostedAndLiked) {
  const QList<DemoAccount> accounts = answers->accounts();
  ASSERT_FALSE(accounts.isEmpty());
  // Signs in as the first account before any posting; the posted comment's user name is compared
  // with this account's below.
  runTask(tokens->writeToken(accounts.first().accessToken));
  ContentCommentService comments;
  int lessons = 0;
  for (const Course& course : runTask(courses.getCourses(200, 1))) {
    // Lessons can stand outside the sections as well as in them; either list may be absent and
    // then counts as empty.
    QList<CourseContent> contents = course.standaloneContents.value_or(QList<CourseContent>());
    for (const CourseSection& section : course.sections.value_or(QList<CourseSection>()))
      contents += section.contents.value_or(QList<CourseContent>());
    for (const CourseContent& content : contents) {
      SCOPED_TRACE(content.contentId.toStdString());
      ++lessons;
      ASSERT_TRUE(content.textContent);
      EXPECT_TRUE(content.textContent->contains(QStringLiteral("<h2>")));
      // The entity is expected undecoded: the lesson text arrives as HTML source.
      EXPECT_TRUE(content.textContent->contains(QStringLiteral("&mdash;")));
      const QList<ContentComment> thread = runTask(comments.getContentComments(content.contentId));
      // Has to stop the test when it fails, because first() below needs a non-empty list.
      ASSERT_GE(thread.size(), 2);
      runTask(comments.likeComment(thread.first().commentId));
      runTask(comments.unlikeComment(thread.first().commentId));
      const ContentComment posted = runTask(comments.addContentComment(QStringLiteral("Рахмет!"), content.contentId));
      EXPECT_FALSE(posted.commentId.isEmpty());
      EXPECT_EQ(posted.userName, accounts.first().displayName);
    }
  }
  // Keeps the test from passing on an empty catalogue, where the loops would check nothing.
  EXPECT_GE(lessons, 19);
  const std::optional<ContentPlayModel> refused = runTask(courses.getContentPlayInfo(
      QStringLiteral("demo-course-abai-audio"), QStringLiteral("demo-course-abai-audio-l3")));
  ASSERT_TRUE(refused);
  // The default is true, so an answer that lacks hasAccess fails; only an explicit false counts as
  // refused.
  EXPECT_EQ(refused->raw.value("hasAccess", true), false);
  comments.dispose();
}

}  // namespace
}  // namespace maralen::testing
