/*
 * Exercises AppContext, which makes one object per type on demand and is reached through
 * current(). Tracked and Dependent write their making and ending to a log owned by the fixture, so
 * the tests can compare the order of events as well as object addresses. The fixture tests run
 * with a context already current and stack their own on top of it, while the last test reads the
 * live context from a second thread.
 */
#include "utils/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using maralen::AppContext;

namespace {

// The current test's log; a slot of the test's own context ends after it.
std::vector<std::string>* events = nullptr;

// Drops the event when no log is installed, which is the case once the fixture has cleared the
// pointer.
void note(const std::string& event) {
  if (events) events->push_back(event);
}

// The parameter makes each N a type of its own, and therefore a slot of its own, with N as its
// starting value.
template <int N>
struct Tracked {
  Tracked() { note("make " + std::to_string(N)); }
  ~Tracked() { note("end " + std::to_string(N)); }
  int value = N;
};

// Reaches another slot while it is being made.
struct Dependent {
  Dependent() : first(AppContext::current().get<Tracked<1>>()) { note("make dependent"); }
  ~Dependent() { note("end dependent"); }
  Tracked<1>& first;
};

// Points the global log at this test's member and clears it before that member is gone, so a late
// destructor cannot write to a dead vector.
class AppContextTest : public ::testing::Test {
 protected:
  AppContextTest() { events = &log; }
  ~AppContextTest() override { events = nullptr; }
  std::vector<std::string> log;
};

TEST_F(AppContextTest, SlotsAreMadeOnFirstUseAndEndLastMadeFirst) {
  {
    AppContext context;
    EXPECT_EQ(&AppContext::current(), &context);
    EXPECT_EQ(context.find<Tracked<2>>(), nullptr);
    Tracked<2>& second = context.get<Tracked<2>>();
    EXPECT_EQ(&context.get<Tracked<2>>(), &second);
    EXPECT_EQ(context.find<Tracked<2>>(), &second);
    context.get<Dependent>();
    // A slot made by a factory is the same one get() finds afterwards: the 30 written here is read
    // back below, and "make 3" is logged once.
    Tracked<3>& made = context.slot<Tracked<3>>([] { return std::make_unique<Tracked<3>>(); });
    made.value = 30;
    EXPECT_EQ(context.get<Tracked<3>>().value, 30);
  }
  // The slot a factory reached is complete first, so it ends after its user.
  EXPECT_EQ(log, (std::vector<std::string>{"make 2", "make 1", "make dependent", "make 3", "end 3", "end dependent",
                                           "end 1", "end 2"}));
}

TEST_F(AppContextTest, AContextMadeInsideAnotherStandsInForItUntilItEnds) {
  AppContext& outer = AppContext::current();  // the test's own
  outer.get<Tracked<1>>().value = 10;
  {
    AppContext inner;
    EXPECT_EQ(&AppContext::current(), &inner);
    // Nothing of the outer context shows through.
    EXPECT_EQ(inner.get<Tracked<1>>().value, 1);
  }
  EXPECT_EQ(&AppContext::current(), &outer);
  EXPECT_EQ(outer.get<Tracked<1>>().value, 10);
}

TEST_F(AppContextTest, ThreadsMakingOneSlotAtOnceGetTheSameObject) {
  AppContext context;
  std::vector<Tracked<4>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Sized before the threads start, the vector never reallocates, and each thread writes just its
  // own element, so no lock is needed.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &AppContext::current().get<Tracked<4>>(); });
  for (std::thread& thread : threads) thread.join();
  for (Tracked<4>* object : seen) EXPECT_EQ(object, seen.front());
  EXPECT_EQ(std::count(log.begin(), log.end(), "make 4"), 1);
}

TEST(AppContextAcrossThreads, TheLiveContextIsCurrentOnEveryThread) {
  AppContext* live = AppContext::currentOrNull();
  ASSERT_NE(live, nullptr);
  AppContext* seen = nullptr;
  std::thread([&] { seen = &AppContext::current(); }).join();
  EXPECT_EQ(seen, live);
}

}  // namespace
