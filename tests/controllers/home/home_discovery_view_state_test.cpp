// The discovery feed's state over temporary preferences and the virtual
// clock: which inputs cost selection work, rotation by tick, by pull and by
// the three-hour timer, the day's reasons per owner, and the sections shown.
#include "controllers/home/home_discovery_view_state.h"

#include "services/client_chain_fixture.h"

#include "models/uploaded_media_item.h"
#include "services/home_discovery_selection.h"
#include "services/home_interest_service.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/immediate_home_queue.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

BookCategory category(const QString& id, const QString& name) {
  BookCategory out;
  out.id = id;
  out.name = name;
  return out;
}

// The tests tell a book's category from the first letter of its id, so callers must keep the p, k
// and w prefixes matched to the category they pass.
BookModel book(const QString& id, const QString& categoryId) {
  BookModel out;
  out.id = id;
  out.title = QStringLiteral("Кітап ") + id;
  out.categoryId = categoryId;
  return out;
}

// Without a type this is a plain article; the stories are the same model with the type "story".
ArticleModel article(const QString& id, std::optional<QString> type = std::nullopt) {
  ArticleModel out;
  out.id = id;
  out.title = QStringLiteral("Мақала ") + id;
  out.articleType = std::move(type);
  return out;
}

// Twenty books in each shelf's category, five articles and three stories.
HomeDiscoveryInputs fullInputs() {
  HomeDiscoveryInputs in;
  QList<BookModel> books;
  for (int i = 0; i < 20; ++i) {
    // Sixty books, interleaved by category, so a shelf filled without looking at the category
    // would mix prefixes.
    books << book(QStringLiteral("p%1").arg(i), "personal") << book(QStringLiteral("k%1").arg(i), "kazakh")
          << book(QStringLiteral("w%1").arg(i), "world");
  }
  in.books = feedList(books);
  in.categories = feedList<BookCategory>({category("personal", QStringLiteral("Тұлғалық даму")),
                                          category("kazakh", QStringLiteral("Қазақ әдебиеті")),
                                          category("world", QStringLiteral("Әлем әдебиеті"))});
  QList<ArticleModel> articles;
  for (int i = 0; i < 5; ++i) articles << article(QStringLiteral("a%1").arg(i));
  in.articles = feedList(articles);
  in.stories = feedList<ArticleModel>({article("s0", "story"), article("s1", "story"), article("s2", "story")});
  return in;
}

using ImmediateQueue = ImmediateHomeQueue;

class HomeDiscoveryViewStateTest : public ::testing::Test {
 protected:
  // Installed before any state is built, so the restore and the writes go to this fixture's own
  // store and nothing is left over from another test.
  void SetUp() override { StoreFactory::useStoreForTests(prefs); }

  // Builds a state, starts it and returns once the stored record has been read, so that callers
  // can look at the selection at once. The schedule hook of the inputs is replaced by the
  // fixture's queue, which notes the name of each task it is given. The queue must therefore
  // outlive the state.
  std::unique_ptr<HomeDiscoveryViewState> make(HomeDiscoveryInputs in, DailyDiscoveryService::Loader loader = {}) {
    in.scheduleTask = queue.schedule();
    auto state =
        std::make_unique<HomeDiscoveryViewState>(std::move(in), std::make_unique<DailyDiscoveryService>(loader));
    state->start();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return the state.
    EXPECT_TRUE(waitUntil([&] { return state->isRestored(); }, "the restore"));
    return state;
  }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  ImmediateQueue queue;
};

TEST_F(HomeDiscoveryViewStateTest, EachSectionIsFilledFromItsPoolUpToItsTarget) {
  auto state = make(fullInputs());
  EXPECT_TRUE(state->isRestored());
  // Three categories of twenty books each.
  EXPECT_EQ(state->booksIndex().size(), 60);
  // The first fill counts as a turn, so a state without a stored record begins at 1; later tests
  // count from there.
  EXPECT_EQ(state->rotationCounter(), 1);
  EXPECT_FALSE(state->dominantInterest().has_value());
  // Sizes are targets, reached here because each pool is larger: 16 and 8 out of 20 books, 2 out
  // of 5 articles, 2 out of 3 stories. The prefix proves that a section drew from its own pool.
  const struct {
    QString key;
    int size;
    QString prefix;
  } sections[] = {
      {QStringLiteral("Тұлғалық даму"), 16, "p"}, {QStringLiteral("Қазақ әдебиеті"), 8, "k"},
      {QStringLiteral("Әлем әдебиеті"), 8, "w"},  {QStringLiteral("Мақалалар"), 2, "a"},
      {QStringLiteral("Әңгімелер"), 2, "s"},      {QStringLiteral("daily"), 1, ""},
  };
  for (const auto& section : sections) {
    const QStringList ids = state->selection().value(section.key);
    EXPECT_EQ(ids.size(), section.size) << section.key.toStdString();
    for (const QString& id : ids) EXPECT_TRUE(id.startsWith(section.prefix)) << id.toStdString();
    // A set drops repeated ids, so equal sizes mean that the section shows none twice.
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size()) << "no id twice";
  }
  EXPECT_EQ(state->selected(QStringLiteral("Қазақ әдебиеті")).size(), 8);
  ASSERT_TRUE(state->dailyBook().has_value());
  // Nothing to show: empty sections and no daily pick.
  auto empty = make(HomeDiscoveryInputs{});
  for (const QString& title : HomeDiscoverySelection::shelfTitles())
    EXPECT_TRUE(empty->selection().value(title).isEmpty());
  EXPECT_FALSE(empty->dailyBook().has_value());
}

TEST_F(HomeDiscoveryViewStateTest, IdenticalInputsCostNoSelectionWorkAndANewListOneTopUpThatChangesNothing) {
  const HomeDiscoveryInputs in = fullInputs();
  auto state = make(in);
  const int passes = state->selectionPasses();
  const HomeDiscoveryViewState::Selection before = state->selection();
  int rebuilds = 0;
  QObject::connect(state.get(), &HomeDiscoveryViewState::changed, [&] { ++rebuilds; });

  // The inputs hold the very same list objects, which is what lets the state skip the selection;
  // the signal is still sent for each call.
  for (int i = 0; i < 3; ++i) state->setInputs(in);
  EXPECT_EQ(state->selectionPasses(), passes);
  EXPECT_EQ(state->selection(), before);
  EXPECT_EQ(rebuilds, 3) << "the feed is built again every time";

  // The same contents in new list objects: one top-up each, nothing moves.
  HomeDiscoveryInputs copy = in;
  // feedList wraps the same contents in a new object, so the state sees a change of identity
  // without a change of content.
  copy.books = feedList(*in.books);
  copy.articles = feedList(*in.articles);
  state->setInputs(copy);
  // Two lists changed, but both came in one setInputs call, which costs one pass.
  EXPECT_EQ(state->selectionPasses(), passes + 1);
  EXPECT_EQ(state->selection(), before);
  EXPECT_EQ(state->rotationCounter(), 1);
}

TEST_F(HomeDiscoveryViewStateTest, ANewTickAloneRotates) {
  HomeDiscoveryInputs in = fullInputs();
  auto state = make(in);
  const HomeDiscoveryViewState::Selection first = state->selection();
  const QDateTime created = state->clock();
  // Moves time on so that the clock taken at the rotation differs from the one taken at creation.
  clock->advance(60'000);
  // The lists stay the same objects, so the tick is the only thing that can cause the turn.
  in.rotationTick = 1;
  state->setInputs(in);
  EXPECT_EQ(state->rotationCounter(), 2);
  EXPECT_EQ(state->clock(), clock->nowLocal());
  EXPECT_NE(state->clock(), created);
  // What was shown went to the previous selection, and the shelves moved.
  EXPECT_EQ(state->previousSelection(), first);
  EXPECT_NE(state->selection().value(QStringLiteral("Тұлғалық даму")), first.value(QStringLiteral("Тұлғалық даму")));
  EXPECT_EQ(state->selection().value(QStringLiteral("Тұлғалық даму")).size(), 16);
  EXPECT_TRUE(state->isRotationPending());
}

TEST_F(HomeDiscoveryViewStateTest, ANewOwnerClearsTheDailyCopyAndLoadsItsOwn) {
  // Empty at first, so the first owner's load runs straight through; filled later to hold the
  // second owner's load halfway. It is shared because the loader, held by the state, and the test
  // both need it.
  auto held = std::make_shared<std::optional<Completion<void>>>();
  QStringList asked;
  DailyDiscoveryService::Loader loader = [&asked, held](QList<DailyDiscoveryCandidate> candidates, QDateTime,
                                                        QString owner,
                                                        QString scope) -> QCoro::Task<DailyDiscoveryCopy> {
    // The day's pick first, then up to 16 others of the day.
    const bool dailyFirst = !candidates.isEmpty() && candidates.size() <= 17 && candidates.size() >= 16;
    // Notes who asked and for which scope, and whether the number of candidates was right: 16 or
    // 17, depending on whether the day's pick is itself among the others.
    asked << owner + u'/' + scope + (dailyFirst ? QStringLiteral("/ok") : QStringLiteral("/wrong"));
    // Suspends only when a completion has been put in, and resumes when the test completes it.
    if (*held) co_await **held;
    DailyDiscoveryCopy copy;
    for (const DailyDiscoveryCandidate& c : candidates) copy.reasons.insert(c.id, owner + QStringLiteral(" оқысын"));
    co_return copy;
  };
  HomeDiscoveryInputs in = fullInputs();
  in.ownerKey = QStringLiteral("u1");
  in.scheduleTask = queue.schedule();
  auto state = make(in, loader);
  ASSERT_TRUE(waitUntil([&] { return state->dailyCopy().hasReasons(); }, "the first owner's reasons"));
  const QString day = HomeDiscoverySelection::dayKey(state->clock());
  EXPECT_EQ(state->dailyCopyKey(), QStringLiteral("u1:") + day);
  // The task's name carries owner and day, so loads for two owners or two days do not replace one
  // another in the home's queue.
  EXPECT_EQ(queue.names, QStringList({QStringLiteral("daily-copy:u1:") + day}));
  EXPECT_EQ(asked, QStringList({"u1/books/ok"}));
  EXPECT_EQ(state->dailyCopy().reasons.value(state->dailyBook()->id), QStringLiteral("u1 оқысын"));

  *held = Completion<void>();
  in.ownerKey = QStringLiteral("u2");
  state->setInputs(in);
  // Cleared at once; the new owner's load is under way.
  EXPECT_FALSE(state->dailyCopy().hasReasons());
  // The key moves to the new owner before that owner's reasons have arrived, so one reader's
  // reasons are never shown to another while loading.
  EXPECT_EQ(state->dailyCopyKey(), QStringLiteral("u2:") + day);
  letEventsRun(5);
  EXPECT_FALSE(state->dailyCopy().hasReasons());
  (*held)->complete();
  ASSERT_TRUE(waitUntil([&] { return state->dailyCopy().hasReasons(); }, "the new owner's reasons"));
  EXPECT_EQ(state->dailyCopy().reasons.value(state->dailyBook()->id), QStringLiteral("u2 оқысын"));
  // The same owner again loads nothing more.
  state->setInputs(in);
  letEventsRun(3);
  // One load for u1 and one for u2; repeating the inputs for u2 added none.
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(HomeDiscoveryViewStateTest, APullRotatesAtOnceAndTheIndicatorWaitsForTheRefresh) {
  // Stands in for a slow refresh that the test ends by hand. It is declared before the state
  // because the callback refers to it.
  Completion<void> cycle;
  int refreshes = 0;
  HomeDiscoveryInputs in = fullInputs();
  in.onRefresh = [&]() -> QCoro::Task<void> {
    ++refreshes;
    co_await cycle;
  };
  auto state = make(in);
  QList<bool> indicator;
  QObject::connect(state.get(), &HomeDiscoveryViewState::refreshingChanged, [&](bool on) { indicator << on; });
  bool done = false;
  // The lambda takes its pointers as parameters and captures nothing: the closure is a temporary,
  // gone at the end of this statement, while parameters are copied into the coroutine frame and
  // last until the pull ends.
  spawn(
      [](HomeDiscoveryViewState* state, bool* done) -> QCoro::Task<void> {
        QCoro::Task<void> pulling = state->refresh();
        co_await pulling;
        *done = true;
      }(state.get(), &done),
      QStringLiteral("pull"));
  // Nothing has run the event loop since the pull began, so the turn, the refresh call and the
  // indicator all come before the pull's first suspension.
  EXPECT_EQ(state->rotationCounter(), 2);
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(state->isRefreshing());
  letEventsRun(5);
  EXPECT_FALSE(done);
  EXPECT_TRUE(state->isRefreshing());
  cycle.complete();
  ASSERT_TRUE(waitUntil([&] { return done; }, "the pull's end"));
  EXPECT_FALSE(state->isRefreshing());
  // Exactly one change each way; a second `true` or an early `false` would make the indicator
  // flicker.
  EXPECT_EQ(indicator, QList<bool>({true, false}));
}

TEST_F(HomeDiscoveryViewStateTest, TheTimerRotatesEveryThreeHoursAndRefreshesWithoutWaiting) {
  Completion<void> cycle;  // never ends in this test
  int refreshes = 0;
  HomeDiscoveryInputs in = fullInputs();
  in.onRefresh = [&]() -> QCoro::Task<void> {
    ++refreshes;
    co_await cycle;
  };
  auto state = make(in);
  // One millisecond short of the interval, which pins the timer's exact length together with the
  // next advance.
  clock->advance(HomeDiscoveryViewState::kRotationMs - 1);
  EXPECT_EQ(state->rotationCounter(), 1);
  clock->advance(1);
  letEventsRun(3);
  EXPECT_EQ(state->rotationCounter(), 2);
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(state->isRefreshing()) << "no indicator for the timer's refresh";
  // The first refresh is still hanging here. The second turn and its refresh come all the same, so
  // the timer must not be tied to the end of the refresh it started.
  clock->advance(HomeDiscoveryViewState::kRotationMs);
  letEventsRun(3);
  EXPECT_EQ(state->rotationCounter(), 3);
  EXPECT_EQ(refreshes, 2);
  // Disposed: no further rotation.
  state->dispose();
  EXPECT_FALSE(state->isRotationPending());
  clock->advance(HomeDiscoveryViewState::kRotationMs);
  EXPECT_EQ(state->rotationCounter(), 3);
  // Lets the two suspended refreshes finish while the locals they refer to still exist.
  cycle.complete();
  letEventsRun(3);
}

TEST_F(HomeDiscoveryViewStateTest, TheSectionsForGuestsAndSignedInOwners) {
  BookContinueReadingEntry entry;
  entry.book = book("p1", "personal");
  const QStringList without = {"header",        "media",    "Тұлғалық даму", "Қазақ әдебиеті",
                               "Әлем әдебиеті", "articles", "stories",       "footer"};
  QStringList with = without;
  // Index 2 puts the section right after "media" and before the first shelf.
  with.insert(2, QStringLiteral("continue"));
  const struct {
    QString owner;
    bool entries;
    QStringList keys;
  } cases[] = {
      {"guest", true, without},
      {"guest", false, without},
      {"u1", false, without},
      {"u1", true, with},
  };
  for (const auto& c : cases) {
    HomeDiscoveryInputs in = fullInputs();
    in.ownerKey = c.owner;
    if (c.entries) in.continueReading = feedList<BookContinueReadingEntry>({entry});
    auto state = make(in);
    EXPECT_EQ(state->sectionKeys(), c.keys) << c.owner.toStdString() << " " << c.entries;
  }
}

// Forty books in each shelf's category, eight articles, fourteen book
// summaries (seven courses, seven uploads).
HomeDiscoveryInputs largeInputs() {
  // Categories and stories come from the smaller set; books and articles are replaced and media
  // summaries are added.
  HomeDiscoveryInputs in = fullInputs();
  QList<BookModel> books;
  // Forty per category leaves room for the widest shelf, 32, and lets a shelf of 16 turn once
  // without repeating a book, since 24 remain unseen.
  for (int i = 0; i < 40; ++i) {
    books << book(QStringLiteral("p%1").arg(i), "personal") << book(QStringLiteral("k%1").arg(i), "kazakh")
          << book(QStringLiteral("w%1").arg(i), "world");
  }
  in.books = feedList(books);
  QList<ArticleModel> articles;
  for (int i = 0; i < 8; ++i) articles << article(QStringLiteral("a%1").arg(i));
  in.articles = feedList(articles);
  QList<MediaBookSummary> summaries;
  // A course and an upload share each bare id, and only the prefix of the selection id
  // ("course_m4", "upload_m4") tells them apart. The fourteen summaries are enough for the widened
  // section of 12.
  for (int i = 0; i < 7; ++i) {
    Course course;
    course.courseId = QStringLiteral("m%1").arg(i);
    course.title = QStringLiteral("Курс %1").arg(i);
    summaries << MediaBookSummary(course);
    UploadedMediaItem upload;
    upload.id = QStringLiteral("m%1").arg(i);
    upload.title = QStringLiteral("Видео %1").arg(i);
    summaries << MediaBookSummary(upload);
  }
  in.mediaSummaries = feedList(summaries);
  return in;
}

// Keeps the order of the first list; the tests use it mostly to show that two selections do not
// overlap.
QStringList common(const QStringList& a, const QStringList& b) {
  QStringList out;
  for (const QString& id : a)
    if (b.contains(id)) out << id;
  return out;
}

// Three opens of one kind make it the dominant interest.
void leanTo(std::optional<HomeInterest> interest, int opens = 3) {
  // The interest service is a single instance that outlives each state, so opens recorded here
  // count for whichever owner is set on it.
  HomeInterestService& interests = HomeInterestService::instance();
  // The record is loaded before anything is added, so the opens are added to the owner's stored
  // data.
  runTask(interests.ensureLoaded());
  // With no interest the loop ends at once and only the loading is done. Every open uses another
  // id, so the count does not depend on how repeated opens of one item are treated.
  for (int i = 0; i < opens && interest; ++i) {
    switch (*interest) {
      case HomeInterest::personalDevelopment:
        interests.recordBook(book(QStringLiteral("p%1").arg(i), "personal"));
        break;
      case HomeInterest::literature: interests.recordBook(book(QStringLiteral("k%1").arg(i), "kazakh")); break;
      case HomeInterest::articles: interests.recordArticle(article(QStringLiteral("a%1").arg(i))); break;
      case HomeInterest::mediaSummary: interests.recordMediaSummary(QStringLiteral("course_m%1").arg(i)); break;
    }
  }
}

TEST_F(HomeDiscoveryViewStateTest, TheShelvesWidenWithTheDominantInterest) {
  const QString personal = QStringLiteral("Тұлғалық даму"), kazakh = QStringLiteral("Қазақ әдебиеті"),
                world = QStringLiteral("Әлем әдебиеті"), articles = QStringLiteral("Мақалалар"),
                media = QStringLiteral("Кітапбаян");
  // Each interest widens only its own sections: personal development doubles one shelf from 16 to
  // 32, literature doubles both of its shelves from 8 to 16, articles go from 2 to 4 and summaries
  // from 6 to 12. The row without an interest is the baseline.
  const struct {
    const char* name;
    std::optional<HomeInterest> interest;
    int personal, kazakh, world, articles, media;
    QString dailyPrefix;
  } cases[] = {
      {"none", std::nullopt, 16, 8, 8, 2, 6, ""},
      {"personal development", HomeInterest::personalDevelopment, 32, 8, 8, 2, 6, "p"},
      {"literature", HomeInterest::literature, 16, 16, 16, 2, 6, ""},
      {"articles", HomeInterest::articles, 16, 8, 8, 4, 6, ""},
      {"book summaries", HomeInterest::mediaSummary, 16, 8, 8, 2, 12, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is another reader, on a fresh record.
    HomeInterestService::instance().setOwner(QString::fromUtf8(c.name));
    // The shelves' record is removed between cases; otherwise the selection stored by the last
    // case would be restored as the previous one and steer this one.
    ASSERT_TRUE(runTask(PrefsStore(prefs).remove(QStringLiteral("home.shelf.selection.v1"))));
    leanTo(c.interest);
    auto state = make(largeInputs());
    // The interest can arrive after the restore, so the sizes are read only once it has.
    ASSERT_TRUE(waitUntil([&] { return state->dominantInterest() == c.interest; }, "the interest"));
    const HomeDiscoveryViewState::Selection& selection = state->selection();
    EXPECT_EQ(selection.value(personal).size(), c.personal);
    EXPECT_EQ(selection.value(kazakh).size(), c.kazakh);
    EXPECT_EQ(selection.value(world).size(), c.world);
    EXPECT_EQ(selection.value(articles).size(), c.articles);
    EXPECT_EQ(selection.value(media).size(), c.media);
    ASSERT_EQ(selection.value(QStringLiteral("daily")).size(), 1);
    EXPECT_TRUE(selection.value(QStringLiteral("daily")).first().startsWith(c.dailyPrefix));
    // Literature has two shelves, with ids in k and w, so no single prefix fits the pick and the
    // test excludes the other category instead.
    if (c.interest == HomeInterest::literature) {
      EXPECT_FALSE(selection.value(QStringLiteral("daily")).first().startsWith(u'p')) << "a literature pick";
    }
    // Stops this state's rotation timer before the next case builds its own state on the same
    // clock.
    state->dispose();
  }
}

TEST_F(HomeDiscoveryViewStateTest, AStoredRecordIsRestoredCutToItsLengthsAndTheCounterGoesOn) {
  QStringList forty;
  for (int i = 0; i < 40; ++i) forty << QStringLiteral("p%1").arg(i);
  // Damaged on purpose, entry by entry: two lists longer than what is kept, a list with a number
  // and a null among its strings, an unknown section, and a section that is a string where a list
  // belongs. Each is cut or dropped alone, without spoiling its neighbours.
  Json shelves = {{"Тұлғалық даму", toJson(forty)},
                  {"Мақалалар", toJson(forty)},
                  {"daily", {"k3", 7, nullptr}},
                  {"other", toJson(forty)},
                  {"Әңгімелер", "s1"}};
  // The restored counter goes one past the stored one, 5 to 6. A rotation stored as text counts as
  // absent and gives 1, but its shelves are kept. Without a shelves object the whole record is
  // ignored, its valid rotation included, so the counter is again 1. The forty stored ids are cut
  // to 32 for the shelf and to 16 for the articles.
  const struct {
    const char* name;
    QString stored;
    int rotation;
    int personal, articles;
    QStringList daily;
  } cases[] = {
      {"a full record",
       QString::fromUtf8(dumpJson(Json{{"slot", "2026-1-15-3"}, {"rotation", 5}, {"shelves", shelves}})),
       6,
       32,
       16,
       {"k3"}},
      {"rotation of the wrong type",
       QString::fromUtf8(dumpJson(Json{{"rotation", "5"}, {"shelves", shelves}})),
       1,
       32,
       16,
       {"k3"}},
      {"no shelves", QString::fromUtf8(dumpJson(Json{{"rotation", 5}})), 1, 0, 0, {}},
      {"shelves a list",
       QString::fromUtf8(dumpJson(Json{{"rotation", 5}, {"shelves", Json::array({forty.first().toStdString()})}})),
       1,
       0,
       0,
       {}},
      {"not JSON", QStringLiteral("{\"rotation\": 5, "), 1, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<ScriptedStore>();
    // A store of its own for each case, so a record written by one state cannot reach the next.
    StoreFactory::useStoreForTests(store);
    ASSERT_TRUE(runTask(PrefsStore(store).setString(QStringLiteral("home.shelf.selection.v1"), c.stored)));
    auto state = make(largeInputs());
    EXPECT_EQ(state->rotationCounter(), c.rotation);
    const HomeDiscoveryViewState::Selection& previous = state->previousSelection();
    EXPECT_EQ(previous.value(QStringLiteral("Тұлғалық даму")).size(), c.personal);
    EXPECT_EQ(previous.value(QStringLiteral("Мақалалар")).size(), c.articles);
    // Only the string "k3" survives; the 7 and the null beside it are skipped.
    EXPECT_EQ(previous.value(QStringLiteral("daily")), c.daily);
    EXPECT_FALSE(previous.contains(QStringLiteral("other")));
    EXPECT_FALSE(previous.contains(QStringLiteral("Әңгімелер")));
    // Whatever was stored, the feed is filled.
    EXPECT_EQ(state->selection().value(QStringLiteral("Тұлғалық даму")).size(), 16);
    EXPECT_EQ(state->selection().value(QStringLiteral("daily")).size(), 1);
    if (c.personal) {
      // The restored ids are p0 to p31, so eight of the forty books were not shown before. These
      // go first, and at most eight of the sixteen places can fall to restored ids; an overlap of
      // 16 would mean that the stored order was ignored.
      EXPECT_TRUE(common(state->selection().value(QStringLiteral("Тұлғалық даму")), forty.mid(0, 32)).size() < 16)
          << "stored ids went to the back";
    }
  }
}

TEST_F(HomeDiscoveryViewStateTest, TheRecordSurvivesARestartAndItsLastWriteHoldsTheNewestSelection) {
  HomeDiscoveryInputs in = largeInputs();
  auto state = make(in);
  // Quick turns: every one writes; the last issued must be what stays.
  for (int tick = 1; tick <= 4; ++tick) {
    // No event processing between the turns, so several writes are under way at once and could
    // finish in any order if they were not kept in sequence.
    in.rotationTick = tick;
    state->setInputs(in);
  }
  const QString newest = state->storedRecord();
  ASSERT_TRUE(waitUntil([&] { return prefs->getString(QStringLiteral("home.shelf.selection.v1")) == newest; },
                        "the newest record stored"));
  // Gives a late, older write the chance to land; the check after it would then fail.
  letEventsRun(20);
  EXPECT_EQ(prefs->getString(QStringLiteral("home.shelf.selection.v1")), newest);
  const Json record = parseJson(newest);
  // One for the first fill and four for the ticks.
  EXPECT_EQ(record.at("rotation"), 5);
  EXPECT_EQ(fromStd(record.at("slot").get<std::string>()), HomeDiscoverySelection::slotKey(state->clock()));
  // A copy, because it is compared after this state has been disposed and another one built.
  const HomeDiscoveryViewState::Selection shown = state->selection();
  state->dispose();

  // A restart reads it back: one turn beyond, what was shown goes last.
  auto again = make(in);
  // The stored 5 plus one for the restart. The inputs still carry tick 4, which the new state
  // takes as its starting point and not as a further turn.
  EXPECT_EQ(again->rotationCounter(), 6);
  EXPECT_EQ(again->previousSelection().value(QStringLiteral("Тұлғалық даму")),
            shown.value(QStringLiteral("Тұлғалық даму")));
  // The 16 restored books leave 24 others in the pool of 40, more than the shelf needs, so none
  // has to come back.
  EXPECT_TRUE(
      common(again->selection().value(QStringLiteral("Тұлғалық даму")), shown.value(QStringLiteral("Тұлғалық даму")))
          .isEmpty());
}

TEST_F(HomeDiscoveryViewStateTest, TwoTurnsInOneSlotShowOtherBooksAndKeepWhatIsStillValid) {
  HomeDiscoveryInputs in = largeInputs();
  auto state = make(in);
  const QString personal = QStringLiteral("Тұлғалық даму");
  const QStringList first = state->selection().value(personal);
  clock->advance(60'000);
  state->rotate();
  const QStringList second = state->selection().value(personal);
  clock->advance(60'000);
  state->rotate();
  const QStringList third = state->selection().value(personal);
  EXPECT_EQ(HomeDiscoverySelection::slotKey(state->clock()), HomeDiscoverySelection::slotKey(clock->nowLocal()));
  EXPECT_EQ(second.size(), 16);
  EXPECT_TRUE(common(first, second).isEmpty()) << "40 books in the pool: the 16 shown go last";
  // Only neighbouring turns are compared. The first two turns used 32 of the 40 books, so the
  // third has to take at least eight from the first.
  EXPECT_TRUE(common(second, third).isEmpty());

  // A book that leaves the catalogue drops out and is replaced; the rest
  // keep their places.
  QList<BookModel> books = *in.books;
  // Takes out the book in the fourth place, in the middle of the shelf, so that both what stands
  // before it and what stands after it can be checked.
  books.removeIf([&](const BookModel& b) { return b.id == third.at(3); });
  in.books = feedList(books);
  state->setInputs(in);
  const QStringList after = state->selection().value(personal);
  EXPECT_EQ(after.size(), 16);
  EXPECT_FALSE(after.contains(third.at(3)));
  EXPECT_EQ(after.mid(0, 3), third.mid(0, 3));
  // The twelve books from places 4 to 15 move up by one to 3 to 14, and the replacement joins at
  // the end, at 15.
  EXPECT_EQ(after.mid(3, 12), third.mid(4, 12));
}

TEST_F(HomeDiscoveryViewStateTest, ThePreferredSummaryIsTheCourseThenTheUploadThenTheBareId) {
  HomeDiscoveryInputs in = largeInputs();
  QList<MediaBookSummary> summaries = *in.mediaSummaries;
  UploadedMediaItem bare;
  bare.id = QStringLiteral("m9");
  summaries << MediaBookSummary(bare);  // "upload_m9"
  in.mediaSummaries = feedList(summaries);
  // "m4" exists both as a course and as an upload, while "m9" exists only as the upload without a
  // title, so two recommended ids give three preferred summaries.
  in.recommendedMediaIds = feedList<QString>({QStringLiteral("m4"), QStringLiteral("m9")});
  auto state = make(in);
  // The preferred part comes first, turned by the rotation counter.
  QStringList front = state->selection().value(QStringLiteral("Кітапбаян")).mid(0, 3);
  ASSERT_EQ(front.size(), 3);
  // The rotation counter decides where the preferred part begins, so the three are turned round
  // until the course leads. That checks their cyclic order without fixing the counter's value; if
  // the course is missing, three turns bring the list back as it was and the comparison fails.
  for (int turn = 0; turn < 3 && front.first() != u"course_m4"; ++turn) front.append(front.takeFirst());
  EXPECT_EQ(front, QStringList({"course_m4", "upload_m4", "upload_m9"}));
}

TEST_F(HomeDiscoveryViewStateTest, FewerArticlesWhenTheInterestMovesOnAndADailyPickWhileBooksExist) {
  leanTo(HomeInterest::articles);
  HomeDiscoveryInputs in = largeInputs();
  auto state = make(in);
  ASSERT_TRUE(waitUntil([&] { return state->dominantInterest() == HomeInterest::articles; }, "the interest"));
  const QStringList four = state->selection().value(QStringLiteral("Мақалалар"));
  ASSERT_EQ(four.size(), 4);
  // Other opens take the lead away: the first two stay.
  // A day later (no turn of the shelves meanwhile).
  clock->setNow(clock->nowUtc().addMSecs(HomeInterestService::kDayMs));
  // Four opens against the earlier three, and newer by a day, so literature clearly takes the
  // lead.
  leanTo(HomeInterest::literature, 4);
  ASSERT_TRUE(waitUntil([&] { return state->dominantInterest() == HomeInterest::literature; }, "the new interest"));
  // The section is cut back from four to its normal two by dropping the tail, not by selecting
  // again, so the articles on screen do not jump.
  EXPECT_EQ(state->selection().value(QStringLiteral("Мақалалар")), four.mid(0, 2));
  // The literature pick, from the literature shelves.
  ASSERT_TRUE(state->dailyBook().has_value());
  EXPECT_FALSE(state->dailyBook()->id.startsWith(u'p'));

  // No literature books at all: the pick comes from all books.
  QList<BookModel> onlyPersonal;
  for (int i = 0; i < 5; ++i) onlyPersonal << book(QStringLiteral("p%1").arg(i), "personal");
  in.books = feedList(onlyPersonal);
  // The stored pick came from a literature shelf that is now empty, so a new one has to be found
  // even though the interest has not changed.
  state->setInputs(in);
  ASSERT_TRUE(state->dailyBook().has_value());
  EXPECT_TRUE(state->dailyBook()->id.startsWith(u'p'));
  // No books: no pick, and no reason asked.
  queue.names.clear();
  in.books = feedList<BookModel>();
  // A new owner would normally cause a load, which makes the empty queue below meaningful: without
  // a daily pick no task is scheduled.
  in.ownerKey = QStringLiteral("u5");
  state->setInputs(in);
  EXPECT_FALSE(state->dailyBook().has_value());
  letEventsRun(5);
  EXPECT_TRUE(queue.names.isEmpty());
}

// The day's reason through the home's queue and the real reasons service
// over the fake service, with the local clock in Almaty.
class HomeDiscoveryDailyReasonTest : public ClientChainTest {
 protected:
  // The base fixture is set up first. The zone matters because the day key follows local time,
  // five hours ahead of UTC here, and the start is ten minutes before local midnight.
  void SetUp() override {
    ClientChainTest::SetUp();
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
    // 23:50 in Almaty.
    clock->setNow(QDateTime(QDate(2026, 3, 9), QTime(18, 50), Qt::UTC));
  }
  ImmediateQueue queue;
};

TEST_F(HomeDiscoveryDailyReasonTest, TheDailyBookGetsItsReasonOnceADayAndANewLocalDayAsksAgain) {
  const QString path = QStringLiteral("/api/ai-assistant/article");
  QStringList firstCandidates;
  fake.route("POST", path, [&](const FakeRequest& request) {
    // The request body is JSON with one prompt string, and the candidates are a second JSON text
    // inside that string, hence the two rounds of parsing.
    const QString prompt = fromStd(parseJson(QString::fromUtf8(request.body)).at("prompt").get<std::string>());
    // The catalogue follows the marker up to the prompt's end; 11 is the marker's own length in
    // characters, with its two spaces, and has to change along with it.
    const Json sent = parseJson(prompt.mid(prompt.indexOf(QStringLiteral(". Каталог: ")) + 11));
    Json cards = Json::array();
    for (const Json& c : sent)
      cards.push_back({{"id", c.at("id")}, {"reason", "<b>Бүгін</b> " + c.at("id").get<std::string>()}});
    // The answer is wrapped in a Markdown code fence and its reasons carry HTML tags, as a
    // language model may send them; the reason expected below has neither.
    return FakeAnswer::json(Json{{"content", "```json\n" + dumpJson(Json{{"cards", cards}}).toStdString() + "\n```"}});
  });
  HomeDiscoveryInputs in = largeInputs();
  in.ownerKey = QStringLiteral("u1");
  in.scheduleTask = queue.schedule();
  // No reasons service is passed in, so the state makes its own and the request really goes
  // through the fake server.
  auto state = std::make_unique<HomeDiscoveryViewState>(in);
  state->start();
  ASSERT_TRUE(waitUntil([&] { return state->dailyCopy().hasReasons(); }, "the day's reasons"));
  // Month and day are written without leading zeros.
  EXPECT_EQ(queue.names, QStringList({"daily-copy:u1:2026-3-9"}));
  ASSERT_TRUE(state->dailyBook().has_value());
  const QString daily = state->dailyBook()->id;
  EXPECT_EQ(state->dailyCopy().reasons.value(daily), QStringLiteral("Бүгін ") + daily);
  // Counts only the requests to the article path, so other calls made by the client do not disturb
  // the result.
  const auto posts = [&] {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == path;
    return n;
  };
  ASSERT_EQ(posts(), 1);
  // The daily book is the first candidate sent.
  {
    const FakeRequest sentRequest = fake.requests().last();
    const QString prompt = fromStd(parseJson(QString::fromUtf8(sentRequest.body)).at("prompt").get<std::string>());
    const Json sent = parseJson(prompt.mid(prompt.indexOf(QStringLiteral(". Каталог: ")) + 11));
    EXPECT_EQ(fromStd(sent.at(0).at("id").get<std::string>()), daily);
  }
  // A turn in the same day asks nothing.
  clock->advance(60'000);
  // 23:51 local time, still 9 March, so the new turn reuses the reasons already loaded for the
  // day.
  state->rotate();
  letEventsRun(10);
  EXPECT_EQ(posts(), 1);
  // Past local midnight (19:00 UTC) a turn asks for the new day.
  clock->advance(10 * 60'000);
  // Eleven minutes after the start it is 00:01 on 10 March in Almaty, while in UTC it is still
  // 19:01 on the 9th; a key built from UTC would not ask again.
  state->rotate();
  ASSERT_TRUE(waitUntil([&] { return posts() == 2; }, "the new day's request"));
  EXPECT_EQ(queue.names.last(), QStringLiteral("daily-copy:u1:2026-3-10"));
  // Waits for the key and the reason together, because the key changes as soon as the load begins
  // and the request count rises before the answer has been taken in.
  ASSERT_TRUE(waitUntil(
      [&] {
        return state->dailyCopyKey() == QStringLiteral("u1:2026-3-10") &&
               state->dailyCopy().reasons.contains(state->dailyBook()->id);
      },
      "the new day's reason"));
  // A restart the same day answers from the store.
  state->dispose();
  // A new state with its own service has nothing in memory, so reasons that arrive without a third
  // request can only come from what was stored.
  auto again = std::make_unique<HomeDiscoveryViewState>(in);
  again->start();
  ASSERT_TRUE(waitUntil([&] { return again->dailyCopy().hasReasons(); }, "the stored reasons"));
  EXPECT_EQ(posts(), 2);
  again->dispose();
}

}  // namespace
}  // namespace maralen::testing
