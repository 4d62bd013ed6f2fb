// The base of the screens' states: owned work, disposal and notices.
#include "controllers/screen_state.h"
#include "controllers/failure_in_script.h"

#include "support/coro_helpers.h"
#include "support/gate.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Gives the tests public ways to post notices, and counts runs of the dispose hook, so a hook that
// ran again on a second dispose() would show as 2.
class CountingState final : public ScreenState {
 public:
  int disposals = 0;
  void say(const QString& text) { postInfo(text); }
  void fail(const QString& text) { postError(text, 5'000); }

 protected:
  void onDispose() override { ++disposals; }
};

// The lifetime is taken by value, so it can still be asked once the state is gone; the gate and
// the counter are references and must outlive the coroutine.
QCoro::Task<void> stepAfter(Gate& gate, ScreenState::Lifetime life, int& steps) {
  co_await gate.wait();
  // Checked after the wait, because disposal can come while the coroutine is suspended.
  if (!life) co_return;
  ++steps;
}

TEST(ScreenState, OwnedWorkStopsAtItsNextStepOnceDisposedAndSettles) {
  auto state = std::make_unique<CountingState>();
  Gate first;
  Gate second;
  int steps = 0;
  state->run(stepAfter(first, state->lifetime(), steps), QStringLiteral("first"));
  state->run(stepAfter(second, state->lifetime(), steps), QStringLiteral("second"));
  EXPECT_EQ(state->pendingWork(), 2);

  first.open();
  ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 1; }, "the first work ends"));
  EXPECT_EQ(steps, 1);

  // Disposed twice on purpose: the hook may run just once.
  state->dispose();
  state->dispose();
  EXPECT_EQ(state->disposals, 1);
  // Opened after disposal, so the second work wakes with its lifetime over: it returns before the
  // increment, steps stays 1 and the pending count falls from 1 to 0.
  second.open();
  auto settling = state->settled();
  runTask(settling);
  EXPECT_EQ(steps, 1) << "work resumed after disposal went on";
  EXPECT_EQ(state->pendingWork(), 0);
}

TEST(ScreenState, WorkOutlivingItsStateEndsQuietlyAndAWaiterForSettlingGoesOn) {
  auto state = std::make_unique<CountingState>();
  Gate gate;
  int steps = 0;
  state->run(stepAfter(gate, state->lifetime(), steps), QStringLiteral("late"));
  bool settled = false;
  // State and flag are parameters, not captures: the closure is a temporary that dies with this
  // statement, while a coroutine's frame keeps its parameters. QCoro tasks start at once, so the
  // waiter already waits when the state is reset.
  auto waiter = [](ScreenState* s, bool& flag) -> QCoro::Task<void> {
    auto settling = s->settled();
    co_await settling;
    flag = true;
  }(state.get(), settled);
  // The gate is still shut here, so the waiter has to be let go by the state's end and not by the
  // work finishing.
  state.reset();
  EXPECT_TRUE(waitUntil([&] { return settled; }, "a waiter for settling goes on once the state is gone"));
  gate.open();
  runTask(waiter);
  EXPECT_EQ(steps, 0);
}

TEST(ScreenState, NoticesGoOutInOrderUntilDisposed) {
  CountingState state;
  QList<ScreenNotice> seen;
  QObject::connect(&state, &ScreenState::noticePosted, &state, [&](const ScreenNotice& n) { seen.append(n); });
  state.say(QStringLiteral("Сақталды"));
  state.fail(QStringLiteral("Қате"));
  state.dispose();
  // Posted after disposal, so it is neither signalled nor kept: both lists stay at two.
  state.say(QStringLiteral("кеш"));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].kind, ScreenNotice::Kind::Info);
  EXPECT_EQ(seen[0].text, QStringLiteral("Сақталды"));
  EXPECT_EQ(seen[1].kind, ScreenNotice::Kind::Error);
  EXPECT_EQ(seen[1].durationMs, std::optional<qint64>(5'000));
  EXPECT_EQ(state.notices().size(), 2);
}

}  // namespace
}  // namespace maralen::testing

namespace maralen::testing {
namespace {

// What a screen shows of a service's failure: the download's retry message
// in Kazakh throughout, other texts untouched.
TEST(ScreenNoticeText, AFailureIsShownInKazakhThroughout) {
  const struct {
    QString failure;
    QString shown;
  } cases[] = {
      {QString::fromUtf8("قايتا سىناپ كورىڭىز 3 \u6B21: Интернет жалғанбады"),
       QString::fromUtf8("قايتا سىناپ كورىڭىز 3 رەت: Интернет жалғанбады")},
      {QString::fromUtf8("قايتا سىناپ كورىڭىز 3 \u6B21: بەلگىسىز قاتەلىك"),
       QString::fromUtf8("قايتا سىناپ كورىڭىز 3 رەت: بەلگىسىز قاتەلىك")},
      {QStringLiteral("Кітап идентификаторы жарамсыз."), QStringLiteral("Кітап идентификаторы жарамсыз.")},
      {QString(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.toStdString());
    const QString shown = ScreenNotice::shownFailure(c.failure);
    EXPECT_EQ(shown, c.shown);
    // U+6B21 lies inside this range, so a counter left in place fails here too.
    for (const QChar ch : shown) EXPECT_FALSE(ch.unicode() >= 0x3000 && ch.unicode() <= 0x9FFF) << "a CJK character";
  }
}

// A failure inside a message shown in the chosen script: Cyrillic
// throughout, so the view's conversion makes all of it tote or none.
TEST(ScreenNoticeText, AFailureInAScriptMessageIsCyrillicThroughout) {
  // The "Exception: " prefix goes, whether it opens the text or follows the retry part, and a
  // cause in Arabic letters is turned into Cyrillic as well.
  const struct {
    QString failure;
    QString shown;
  } cases[] = {
      {QString::fromUtf8("قايتا سىناپ كورىڭىز 3 \u6B21: Exception: Интернет жалғанбады"),
       QStringLiteral("Қайта сынап көріңіз 3 рет: Интернет жалғанбады")},
      {QString::fromUtf8("قايتا سىناپ كورىڭىز 3 \u6B21: بەلگىسىز قاتەلىك"),
       QStringLiteral("Қайта сынап көріңіз 3 рет: Белгісіз қателік")},
      {QStringLiteral("Exception: Кітап идентификаторы жарамсыз."), QStringLiteral("Кітап идентификаторы жарамсыз.")},
      {QStringLiteral("Кітап идентификаторы жарамсыз."), QStringLiteral("Кітап идентификаторы жарамсыз.")},
      {QString(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.toStdString());
    const QString shown = failureInCyrillic(c.failure);
    EXPECT_EQ(shown, c.shown);
    // Digits, spaces and the colon do not belong to the Arabic script, so this catches just
    // letters left unconverted.
    for (const QChar ch : shown) EXPECT_FALSE(ch.script() == QChar::Script_Arabic) << "a tote letter";
  }
}

}  // namespace
}  // namespace maralen::testing
