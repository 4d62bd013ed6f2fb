// Each of the reader's panels open over a book with long headings, drawn
// offscreen in both scripts, in a tall window and a short one. The pictures
// go where MARALEN_SCREENSHOT_DIR points (else into the test's temporary
// folder); the test checks what can be measured: the panel lies inside the
// window, and the contents panel shows its entries whole when they fit.
#include "word_viewer_fixture.h"

#include "platform/app_paths.h"
#include "screens/reader/word_viewer_panels.h"
#include "services/bookmark_store.h"
#include "storage/prefs_store.h"
#include "widgets/reader/book_search_panel.h"
#include "widgets/reader/reader_panels.h"

#include <QDir>
#include <QLineEdit>

namespace maralen::testing {
namespace {

// Opens the reader seven times over one document of three headings, each time with a panel, a
// script and a window height from a table, and saves a picture of it. The bookmarks are stored
// before the first reader opens, so each reader loads the same two. A pass sets the script, opens
// the reader, waits for its place and its bookmarks, shows the panel, takes the picture and then
// measures that panel widget. The script lives in settings shared by the passes, so it is put back
// at the end.
QString panelShotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Three headings, two of them long enough for three lines in the panel,
// each followed by a few paragraphs.
QByteArray longHeadingsDocument() {
  const std::string headings[] = {
      "Бірінші тарау. Дала мен қала арасындағы ұзақ жол туралы әңгіме, оның басы мен соңы",
      "Екінші тарау",
      "Үшінші тарау. Күз, қыс және көктем: ауылдың бір жылы, көші-қоны және оның адамдары",
  };
  Json segments = Json::array();
  int index = 0;
  for (const std::string& heading : headings) {
    // The index runs on through headings and paragraphs alike: the headings get 0, 5 and 10, and
    // the last of the 15 segments is 14.
    segments.push_back(Json{{"index", index++}, {"type", "heading [!SUBHEADING]"}, {"text", heading}});
    for (int i = 0; i < 4; ++i)
      segments.push_back(Json{{"index", index++},
                              {"type", "paragraph"},
                              {"text", "Дала кең, жол ұзақ, ел алыс. Кітаптың бұл бөлімі оқушыға жол көрсетеді."}});
  }
  return dumpJson(Json{{"version", 2}, {"title", "Ұзақ жол"}, {"segments", segments}});
}

TEST_F(WordViewerTest, EachPanelOverTheReaderFitsTheWindow) {
  const QString id = QStringLiteral("long-headings");
  fake.route("GET", documentRoute(id), FakeAnswer::json(longHeadingsDocument()));
  {
    PrefsStore prefs = runTask(PrefsStore::getInstance());
    const QStringList stored = {
        QStringLiteral(R"({"pageNumber":0,"scrollPosition":0.0,"title":"Басы","note":null})"),
        QStringLiteral(R"({"pageNumber":0,"scrollPosition":420.5,"title":"Екінші тарау - Бетбелгі",)"
                       R"("note":"Осы жерден бастап қайта оқу керек, ұзын ескертпе бір жолға сыймайды"})"),
    };
    // This must come before openReader, because the wait for two bookmarks further down is met
    // only by what is stored under this book's key.
    ASSERT_TRUE(runTask(prefs.setStringList(BookmarkStore::keyFor(id), stored)));
  }
  SettingsController& settings = SettingsController::instance();
  enum Panel { Contents, Bookmarks, Search };
  // The row that is 300 high checks only that the panel stays inside the window and has the right
  // direction; the height of the contents body is measured in the tall windows alone.
  const struct {
    const char* name;
    Panel panel;
    bool tote;
    int height;
  } shots[] = {
      {"reader_panel_contents", Contents, false, 820},
      {"reader_panel_contents_tote", Contents, true, 820},
      {"reader_panel_contents_short_window", Contents, false, 300},
      {"reader_panel_bookmarks", Bookmarks, false, 820},
      {"reader_panel_bookmarks_tote", Bookmarks, true, 820},
      {"reader_panel_search", Search, false, 820},
      {"reader_panel_search_tote", Search, true, 820},
  };
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    runTask(settings.setUseToteScript(shot.tote));
    WordViewerScreenState& reader = openReader(bookNamed(id, QStringLiteral("Ұзақ жол")), QSize(900, shot.height));
    ASSERT_TRUE(reader.contentLoaded());
    ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the list"));
    ASSERT_TRUE(waitUntil([&] { return screen->panels()->bookmarks().size() == 2; }, "the bookmarks"));
    WordViewerPanels* panels = screen->panels();
    QWidget* panel = nullptr;
    switch (shot.panel) {
      case Contents:
        panels->toggleContentsPanel();
        panel = panels->contentsPanel();
        break;
      case Bookmarks:
        panels->toggleBookmarksPanel();
        panel = panels->bookmarksPanel();
        break;
      case Search:
        panels->toggleSearchPanel();
        ASSERT_NE(panels->searchPanel(), nullptr);
        panels->searchPanel()->queryField()->setText(QStringLiteral("тарау"));
        // The field's text is there for the picture, and the search is started by a direct call.
        // Waiting for the complete results keeps a half-filled list out of the picture.
        panels->search()->performBookSearch(QStringLiteral("тарау"));
        ASSERT_TRUE(waitUntil([&] { return panels->search()->resultsComplete(); }, "the whole search"));
        panel = panels->searchPanel();
        break;
    }
    ASSERT_NE(panel, nullptr);
    emit panels->changed();
    letEventsRun(120);
    const QImage image = screen->grab().toImage();
    ASSERT_TRUE(image.save(panelShotPath(QString::fromLatin1(shot.name))));

    // The box, without the room of its shadow, ends 16 above the bottom at
    // the latest.
    QRect box(panel->mapTo(screen.get(), QPoint()), panel->size());
    // The widget is larger than the box it draws, by the room of its shadow. A ReaderPanel tells
    // its own margins, while the search panel has the same kShadow on its four sides.
    if (auto* framed = qobject_cast<ReaderPanel*>(panel))
      box = box.marginsRemoved(framed->shadowMargins());
    else
      box.adjust(BookSearchPanel::kShadow, BookSearchPanel::kShadow, -BookSearchPanel::kShadow,
                 -BookSearchPanel::kShadow);
    EXPECT_TRUE(screen->rect().adjusted(0, 0, 0, -WordViewerPanels::kPanelEndInset).contains(box))
        << "the panel lies inside the window";
    EXPECT_EQ(panel->layoutDirection(), shot.tote ? Qt::RightToLeft : Qt::LeftToRight);
    if (auto* contents = qobject_cast<ContentsPanel*>(panel)) {
      ASSERT_EQ(contents->entries().size(), 3);
      // The body must be higher than three entries of the least height, which shows that the long
      // headings got their extra lines, and still keep to the panel's upper limit.
      const int shown = contents->body()->height();
      if (shot.height >= 820) {
        EXPECT_GT(shown, ContentsPanel::bodyHeightFor(3)) << "three long entries need more than 46 each";
        EXPECT_LE(shown, ContentsPanel::kMaxBodyHeight);
      }
    }
    closeReader();
  }
  runTask(settings.setUseToteScript(false));
}

}  // namespace
}  // namespace maralen::testing
