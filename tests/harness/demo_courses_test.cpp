// The demo's courses as the course client reads them from the demo service:
// the catalogue with its book summaries, each course's page and comments,
// and the demo user's own courses.
#include "services/client_chain_fixture.h"
#include "services/course_service.h"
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
  void TearDown() override {
    courses.dispose();
    ClientChainTest::TearDown();
  }

  std::unique_ptr<DemoAnswers> answers;
  CourseService courses;
};

bool isSummary(const Course& course) {
  QString title = course.title.toLower();
  title.remove(u' ');
  return title.contains(QStringLiteral("кітапбаян"));
}

QString kindOf(const Course& course) {
  QSet<QString> kinds;
  for (const CourseSection& section : course.sections.value_or(QList<CourseSection>()))
    for (const CourseContent& content : section.contents.value_or(QList<CourseContent>()))
      kinds.insert(content.contentType.toLower());
  return kinds.size() == 1 ? *kinds.begin() : QStringLiteral("mixed");
}

TEST_F(DemoCoursesTest, TheCatalogueHasAnAudioAndAVideoSummaryWithLessons) {
  const QList<Course> catalogue = runTask(courses.getCourses(200, 1));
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
    EXPECT_EQ(*page, course);
    EXPECT_FALSE(runTask(courses.getCourseComments(course.courseId)).isEmpty());
  }
  summaryKinds.sort();
  EXPECT_EQ(summaryKinds, QStringList({"audio", "video"}));
}

TEST_F(DemoCoursesTest, TheUsersOwnCoursesAreInTheCatalogue) {
  const QList<Course> catalogue = runTask(courses.getCourses(200, 1));
  const QList<Course> mine = runTask(courses.getMyCourses());
  ASSERT_FALSE(mine.isEmpty());
  for (const Course& course : mine) {
    SCOPED_TRACE(course.courseId.toStdString());
    EXPECT_TRUE(course.hasAccess);
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                            [&](const Course& c) { return c.courseId == course.courseId; }));
  }
}

}  // namespace
}  // namespace maralen::testing
