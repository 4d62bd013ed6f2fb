// Views that follow the settings do work only for a change of what they
// show: the sign-in's social buttons follow the script alone, the reading
// settings panel the reading look and the sound switch, book mode the
// script and the reading look (the sound reaches its turn view only), and
// the home's discovery feed the script, the theme and, in its header, the
// sound. A table of changes says what each view does for each.
#include "controllers/book_pagination.h"
#include "controllers/settings_controller.h"
#include "documents/segment_model.h"
#include "screens/sign_in/sign_in_support.h"
#include "services/daily_discovery_service.h"
#include "support/coro_helpers.h"
#include "widgets/home_discovery_view.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace maralen::testing {
namespace {

// Counts the paint events of the controls a view holds. Its texts are left
// out, and the view itself that paints under them: they follow the script
// by themselves (a number label changes under the tote script).
class PaintTally final : public QObject {
 public:
  explicit PaintTally(QWidget* view) : QObject(view) {
    for (QWidget* child : view->findChildren<QWidget*>())
      if (!qobject_cast<ToteText*>(child)) child->installEventFilter(this);
  }
  int paints = 0;
  QStringList painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted << QString::fromLatin1(watched->metaObject()->className()) + u':' + watched->objectName();
    }
    return false;
  }
};

// A turn view that keeps every set of pages it is given.
class RecordingTurn final : public PageTurnSeam {
 public:
  RecordingTurn(std::vector<PageTurnInputs>* log, QWidget* parent) : log_(log), widget_(new QWidget(parent)) {}
  QWidget* widget() const override { return widget_; }
  void setInputs(PageTurnInputs inputs) override { log_->push_back(std::move(inputs)); }
  int currentIndex() const override { return log_->empty() ? 0 : log_->back().initialIndex; }

 private:
  std::vector<PageTurnInputs>* log_;
  QWidget* widget_;
};

QList<Segment> paragraphs(int count) {
  QList<Segment> out;
  for (int i = 0; i < count; ++i) {
    Segment segment;
    segment.index = i;
    segment.type = QStringLiteral("paragraph");
    segment.text = QStringLiteral("Абай Құнанбайұлы қазақтың ұлы ақыны, ойшылы. %1").arg(i).repeated(4);
    out.append(segment);
  }
  return out;
}

// What book mode did for a change.
enum class Pages {
  Kept,      // nothing handed to the turn view
  Regiven,   // the same pages handed over again (for the sound)
  MadeAnew,  // the pages made again
};

// Which sections of the discovery feed were made again.
enum class Sections { None, Header, All };

class SettingsFollowersTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    settings = &makeSettings(false);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded() && !settings->isLoading(); }, "the settings"));
    // A size the reader chose: without one the tote script takes a size of
    // its own, and a switch of the script rightly changes the reading look.
    runTask(settings->setFontSize(22));
  }

  // Runs the window's next paint: every update asked before it is drawn by
  // then, so a view not painted by then was not touched.
  void drawNextFrame(QWidget& window) {
    auto* marker = window.findChild<QLabel*>(QStringLiteral("FrameMarker"));
    int drawn = 0;
    struct Seen final : QObject {
      explicit Seen(int* count) : count_(count) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++*count_;
        return false;
      }
      int* count_;
    } seen(&drawn);
    marker->installEventFilter(&seen);
    marker->update();
    EXPECT_TRUE(waitUntil([&] { return drawn > 0; }, "the next frame"));
    marker->removeEventFilter(&seen);
  }

  SettingsController* settings = nullptr;
};

TEST_F(SettingsFollowersTest, EachViewWorksOnlyForWhatItShows) {
  const struct {
    const char* what;
    std::function<QCoro::Task<void>(SettingsController&, bool second)> change;
    bool signInRedrawn;
    bool panelRedrawn;
    Pages book;
    Sections discovery;
  } cases[] = {
      {"the script", [](SettingsController& s, bool second) { return s.setUseToteScript(!second); }, true, false,
       Pages::MadeAnew, Sections::All},
      {"dark mode", [](SettingsController& s, bool second) { return s.setDarkMode(!second); }, false, true,
       Pages::MadeAnew, Sections::All},
      {"the font size", [](SettingsController& s, bool second) { return s.setFontSize(second ? 22 : 26); }, false, true,
       Pages::MadeAnew, Sections::None},
      {"the line height", [](SettingsController& s, bool second) { return s.setLineHeight(second ? 1.7 : 2.2); }, false,
       true, Pages::MadeAnew, Sections::None},
      {"the navigation sound", [](SettingsController& s, bool second) { return s.setNavigationSoundEnabled(second); },
       false, true, Pages::Regiven, Sections::Header},
  };

  // The views side by side in one window, with a marker that tells when
  // the next frame has been drawn.
  QWidget window;
  window.resize(1200, 900);
  auto* column = new QVBoxLayout(&window);
  auto* marker = new QLabel(QStringLiteral("·"), &window);
  marker->setObjectName(QStringLiteral("FrameMarker"));
  column->addWidget(marker);
  auto* social =
      new sign_in::SocialButtons(QStringLiteral("Google арқылы кіру"), QStringLiteral("Apple арқылы кіру"), &window);
  column->addWidget(social);
  auto* panel = new ReadingSettingsPanel(settings, &window);
  column->addWidget(panel);

  BookPagination pagination;
  pagination.positionLoaded(0, std::nullopt);
  pagination.setSegments(paragraphs(30));
  std::vector<PageTurnInputs> given;
  BookModeView::Inputs bookInputs;
  bookInputs.pagination = &pagination;
  bookInputs.settings = settings;
  bookInputs.paper = Qt::white;
  bookInputs.pageShadow = QColor(0, 0, 0, 41);
  bookInputs.buildSegment = [](qint64) { return new QLabel(QStringLiteral("Дала")); };
  bookInputs.turnFactory = [&given](PageTurnInputs first, QWidget* parent) -> std::unique_ptr<PageTurnSeam> {
    auto turn = std::make_unique<RecordingTurn>(&given, parent);
    turn->setInputs(std::move(first));
    return turn;
  };
  auto* book = new BookModeView(std::move(bookInputs), &window);
  book->setMinimumHeight(300);
  column->addWidget(book, 1);
  window.show();

  HomeDiscoveryView discovery(HomeDiscoveryInputs{}, settings);
  discovery.resize(900, 760);
  discovery.show();
  // Every section made, so that none is made by a later scroll check.
  ASSERT_TRUE(waitUntil(
      [&] {
        const QStringList keys = discovery.sectionKeys();
        return !keys.isEmpty() &&
               std::all_of(keys.begin(), keys.end(), [&](const QString& key) { return discovery.isSectionBuilt(key); });
      },
      "the feed's sections"));
  ASSERT_TRUE(waitUntil([&] { return !given.empty() && given.back().pageCount > 0; }, "the book's pages"));
  drawNextFrame(window);

  PaintTally socialPaints(social);
  PaintTally panelPaints(panel);
  for (const auto& c : cases) {
    // Each change there and back: both directions must behave alike.
    for (const bool second : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (second ? " back" : ""));
      int built = 0;
      for (const QString& key : discovery.sectionKeys()) built += discovery.isSectionBuilt(key) ? 1 : 0;
      socialPaints.paints = panelPaints.paints = 0;
      socialPaints.painted.clear();
      panelPaints.painted.clear();
      const std::size_t handedOver = given.size();
      const QPointer<QWidget> firstPage = given.back().page(0);
      const int sectionsBefore = discovery.sectionBuilds();

      runTask(c.change(*settings, second));
      drawNextFrame(window);
      // The sections out of sight follow in turns of their own.
      ASSERT_TRUE(waitUntil([&] { return !discovery.isBuilding(); }, "the feed's sections"));
      const int sections = discovery.sectionBuilds() - sectionsBefore;

      EXPECT_EQ(socialPaints.paints > 0, c.signInRedrawn) << socialPaints.painted.join(u' ').toStdString();
      EXPECT_EQ(panelPaints.paints > 0, c.panelRedrawn) << panelPaints.painted.join(u' ').toStdString();
      const Pages pages = given.size() == handedOver                       ? Pages::Kept
                          : firstPage && given.back().page(0) == firstPage ? Pages::Regiven
                                                                           : Pages::MadeAnew;
      EXPECT_EQ(pages, c.book);
      EXPECT_EQ(given.size() - handedOver, c.book == Pages::Kept ? 0u : 1u) << "one handing over per change";
      const int expected = c.discovery == Sections::All ? built : c.discovery == Sections::Header ? 1 : 0;
      EXPECT_EQ(sections, expected) << built << " sections were built";
    }
  }
}

}  // namespace
}  // namespace maralen::testing
