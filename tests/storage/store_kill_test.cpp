// Kills a writer process at random moments and checks, after every kill,
// that the store opens again and holds every value the writer had seen
// written. MARALEN_KILL_TEST_ROUNDS sets the number of kills per store (10
// by default, so that a normal run stays short); MARALEN_KILL_TEST_SEED
// repeats a run.

#include "kill_protocol.h"
#include "storage/box_engine.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/keychain_token_vault.h"
#include "storage/local_store.h"
#include "storage/shared_prefs_store.h"
#include "storage/token_store.h"
#include "storage_test_support.h"
#include "warning_capture.h"
#include "writer_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace maralen::testing {
namespace {

using namespace kill;

// A variable that is unset, does not parse or holds 0 or less gives 10, so the loop in each test
// runs at least one round.
int rounds() {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue("MARALEN_KILL_TEST_ROUNDS", &ok);
  return ok && value > 0 ? value : 10;
}

quint32 seed() {
  bool ok = false;
  const quint32 value = quint32(qEnvironmentVariableIntValue("MARALEN_KILL_TEST_SEED", &ok));
  // Unlike in rounds(), zero counts as a given value here. Each test puts the seed in its trace,
  // so a failure names it.
  return ok ? value : QRandomGenerator::global()->generate();
}

QString describe(const std::optional<KvValue>& value) {
  if (!value) return QStringLiteral("<absent>");
  QString text = kv::textOf(*value);
  // The right side is worked out before the assignment, so the number is the full length: a text
  // of 200 characters prints as its first 60 and then "…(200)".
  if (text.size() > 60) text = text.left(60) + QStringLiteral("…(%1)").arg(text.size());
  return text;
}

// Names of files anywhere under `folder` that match `pattern`.
QStringList filesUnder(const QString& folder, const QString& pattern) {
  QStringList found;
  // Without QDir::Hidden, hidden files (on Unix those whose names start with a dot) would not be
  // found.
  QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found.append(QDir(folder).relativeFilePath(it.next()));
  return found;
}

// Counts for the report at the end.
struct Tally {
  int kills = 0;
  int killedBeforeReady = 0;
  qint64 acknowledged = 0;
  int cutMidOperation = 0;
  // Counts only cut operations whose new state differs from the old one; deleting an absent value
  // proves nothing either way.
  int cutKeptNew = 0;
  int seenBeforeKill = 0;
  // Stays 0 in a passing run, since the condition that counts it also fails the token test.
  int oldTokenBack = 0;
  int tornTails = 0;
  int leftoverCompanions = 0;
};

// Kills the writer at a random moment: now and then while it is still
// opening its store, mostly while it writes.
void killAtRandom(WriterProcess& writer, QRandomGenerator& random, Tally& tally, qint64* startupMs, quint32 writingMs) {
  if (random.bounded(4) == 0) {
    // The pause reaches a fifth past the usual startup: at 300 ms, bounded(361) gives 0 to 360.
    // Such a kill can therefore still land just after the store is open, which is why the "R" line
    // is looked up before counting.
    QThread::msleep(random.bounded(quint32(*startupMs + *startupMs / 5 + 1)));
    if (!writer.lines().contains(QStringLiteral("R"))) ++tally.killedBeforeReady;
  } else {
    // A fatal assertion returns only from this function, and before the kill below, so callers
    // must test HasFatalFailure() after the call. The startup estimate then moves a quarter of the
    // way to the measured time: 300 and a start of 500 give 350.
    ASSERT_TRUE(writer.waitForLine(QStringLiteral("R"))) << writer.transcript().toStdString();
    *startupMs = (*startupMs * 3 + writer.elapsedMs()) / 4;
    // The upper bound is exclusive: a writingMs of 400 gives 1 to 399 ms.
    QThread::msleep(random.bounded(1u, writingMs));
  }
  writer.kill();
  ++tally.kills;
}

void report(const QString& target, const Tally& tally, quint32 seedUsed) {
  std::ostringstream line;
  line << target.toStdString() << ": " << tally.kills << " kills (" << tally.killedBeforeReady << " while opening), "
       << tally.acknowledged << " acknowledged operations, " << tally.cutMidOperation << " kills during an operation ("
       << tally.cutKeptNew << " of them kept the new state)";
  // The token test and the store test fill different fields of the tally, so each prints only
  // those it counts.
  if (target == u"tokens")
    line << ", " << tally.seenBeforeKill << " of those after a read had shown the new state, " << tally.oldTokenBack
         << " old tokens back";
  else
    line << ", " << tally.tornTails << " unfinished records dropped, " << tally.leftoverCompanions
         << " unfinished companions found";
  line << "; seed " << seedUsed;
  std::cout << line.str() << std::endl;
  ::testing::Test::RecordProperty("summary", line.str());
}

// The parameter names the store both to the writer process and to reopen(), which picks its branch
// by it.
class StoreKillTest : public StorageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  QString target() const { return QString::fromLatin1(GetParam()); }

  // The store reopened in this process, as a new start would open it.
  struct Reopened {
    // Just one of the three pointers is set, depending on the target. read() and keysOf() try the
    // box, then the cache, and otherwise dereference the preferences without a check.
    std::shared_ptr<Box> box;
    std::shared_ptr<PlatformPreferences> preferences;
    std::shared_ptr<KvStore> cache;
  };

  Reopened reopen() {
    Reopened opened;
    if (target() == u"app_cache") {
      runTask(IndexedDbStore::create());
      opened.box = runTask(BoxEngine::instance().openBox(target()));
    } else if (target() == u"local_store_v1") {
      // The HiveLocalStore itself is a temporary here; only its box is kept for the checks.
      opened.box = runTask(HiveLocalStore::create())->box();
    } else if (target() == u"preferences") {
      opened.preferences = runTask(PlatformPreferences::load(PlatformPreferences::defaultFilePath()));
    } else if (target() == u"content_cache") {
      auto preferences = std::make_shared<SharedPrefsStore>(
          runTask(PlatformPreferences::load(PlatformPreferences::defaultFilePath())));
      opened.cache = runTask(withNativeContentCache(preferences));
      // Makes sure the file-backed cache was opened. With another KvStore in its place, the
      // comparisons would run against the wrong storage.
      EXPECT_TRUE(std::dynamic_pointer_cast<FileContentCacheStore>(opened.cache));
    }
    // A new target needs its own branch above. Without one all three pointers stay null and read()
    // would dereference a null pointer.
    return opened;
  }

  static std::optional<KvValue> read(const Reopened& opened, const QString& key, char kind) {
    if (opened.box) {
      // A null pointer means the key is absent. A found value is copied, so the result does not
      // depend on the box staying open.
      const KvValue* value = opened.box->get(key);
      return value ? std::optional<KvValue>(*value) : std::nullopt;
    }
    if (opened.cache) {
      std::optional<QString> text = opened.cache->getString(key);
      return text ? std::optional<KvValue>(*text) : std::nullopt;
    }
    // The preferences keep types apart: read the value the way it was
    // written, and notice any other type under the key as well.
    const PlatformPreferences& prefs = *opened.preferences;
    // The kind of the cut operation is tried first, then the other types. If an int write was cut
    // before it took effect, getInt finds nothing and the old string is still returned by the
    // getString line.
    if (kind == 'i' && prefs.getInt(key)) return KvValue(*prefs.getInt(key));
    if (kind == 'l' && prefs.getStringList(key)) return KvValue(*prefs.getStringList(key));
    if (prefs.getString(key)) return KvValue(*prefs.getString(key));
    if (prefs.getInt(key)) return KvValue(*prefs.getInt(key));
    if (prefs.getStringList(key)) return KvValue(*prefs.getStringList(key));
    // Reached when the key exists but none of the three getters gave a value. The marker text
    // makes the comparison fail, where std::nullopt would pass for a deleted key.
    if (prefs.containsKey(key)) return KvValue(QStringLiteral("<a value of another type>"));
    return std::nullopt;
  }

  static QSet<QString> keysOf(const Reopened& opened) {
    if (opened.box) {
      const QStringList keys = opened.box->keys();
      return QSet<QString>(keys.begin(), keys.end());
    }
    if (opened.cache) return opened.cache->getKeys();
    return opened.preferences->getKeys();
  }

  // Both the box engine and the loaded preferences are shared across this process. They are
  // dropped after each round so that the next reopen() sees what the next writer left on disk.
  void closeAll() {
    runTask(BoxEngine::instance().closeAll());
    PlatformPreferences::resetForTests();
  }
};

// The model, the files and the operation number carry over from round to round, so each writer
// goes on from the state the last kill left, and a loss in an early round would also show later.
TEST_P(StoreKillTest, NothingAcknowledgedIsLostOrChangedByAKill) {
  const quint32 seedUsed = seed();
  SCOPED_TRACE("MARALEN_KILL_TEST_SEED=" + std::to_string(seedUsed));
  QRandomGenerator random(seedUsed);
  Tally tally;
  qint64 startupMs = 300;

  // The model: what each slot must hold after the last acknowledged write.
  std::map<int, KvValue> model;
  // Values are not sent through the transcript: valueFor() computes them again from the target and
  // the operation number, so the number must go on rising over all rounds.
  qint64 next = 1;
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriterProcess writer({QStringLiteral("write"), target(), folders_.root(), QString::number(next)});
    killAtRandom(writer, random, tally, &startupMs, 400);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(writer.transcript().contains(QStringLiteral("failed:"))) << writer.transcript().toStdString();

    // Replay the writer's transcript onto the model.
    struct InFlight {
      qint64 op;
      int slot;
      char kind;
    };
    // Holds the operation that was begun but not acknowledged. After the replay it is set only if
    // the kill cut an operation short, or came before its acknowledgement was read.
    std::optional<InFlight> inFlight;
    // A begin line has the form "B 12 3 i": operation 12, slot 3, kind i. "A 12" acknowledges it,
    // and must follow its own begin line.
    for (const QString& line : writer.lines()) {
      const QStringList parts = line.split(u' ');
      if (parts[0] == u"B") {
        inFlight = InFlight{parts[1].toLongLong(), parts[2].toInt(), parts[3].at(0).toLatin1()};
        // Set at the begin line, not at the acknowledgement: if operation 12 is cut, the next
        // writer starts at 13 and does not use the number 12 again.
        next = inFlight->op + 1;
      } else if (parts[0] == u"A") {
        ASSERT_TRUE(inFlight && inFlight->op == parts[1].toLongLong()) << line.toStdString();
        // An operation without a value is a delete, so its slot leaves the model.
        if (std::optional<KvValue> value = valueFor(target(), inFlight->op))
          model.insert_or_assign(inFlight->slot, *value);
        else
          model.erase(inFlight->slot);
        inFlight.reset();
        ++tally.acknowledged;
      }
    }

    const QString root = folders_.root();
    // Counted before reopen(), so the number shows what the kill left and not what opening the
    // store may have changed.
    tally.leftoverCompanions += int(filesUnder(root, QStringLiteral("*.tmp")).size());
    // Must exist before reopen(), because the warnings checked below are raised while the store
    // opens.
    WarningCapture warnings;
    Reopened opened;
    ASSERT_NO_THROW(opened = reopen()) << "the store does not open after a kill";
    // An unfinished record is an expected trace of a kill, so it is counted and does not fail the
    // test, unlike the warnings below.
    tally.tornTails += int(warnings.matching(QStringLiteral("unfinished record")).size());
    // A kill never damages anything: nothing is reported or moved aside.
    EXPECT_TRUE(warnings.matching(QStringLiteral("damaged")).isEmpty())
        << warnings.messages().join(u'\n').toStdString();
    EXPECT_TRUE(warnings.matching(QStringLiteral("skipped")).isEmpty())
        << warnings.messages().join(u'\n').toStdString();
    EXPECT_TRUE(filesUnder(root, QStringLiteral("*.corrupt-*")).isEmpty());

    QSet<QString> expectedKeys;
    // Every slot is read, not just the ones written in this round, so damage to a neighbouring
    // value is noticed too.
    for (int slot = 0; slot < kSlots; ++slot) {
      const QString key = keyFor(target(), slot);
      const char kind = inFlight && inFlight->slot == slot ? inFlight->kind : 't';
      const std::optional<KvValue> actual = read(opened, key, kind);
      auto held = model.find(slot);
      const std::optional<KvValue> acknowledged =
          held == model.end() ? std::nullopt : std::optional<KvValue>(held->second);
      if (inFlight && inFlight->slot == slot) {
        // Cut short: the old value or the new one, nothing else.
        ++tally.cutMidOperation;
        // For a delete this is std::nullopt, so an absent key then counts as the new state. If a
        // slot held the value of operation 5 and operation 9 was cut, only the values of 5 and 9
        // pass.
        const std::optional<KvValue> fresh = valueFor(target(), inFlight->op);
        EXPECT_TRUE(actual == acknowledged || actual == fresh)
            << key.toStdString() << " holds " << describe(actual).toStdString() << "; acknowledged "
            << describe(acknowledged).toStdString();
        if (actual == fresh && fresh != acknowledged) ++tally.cutKeptNew;
        // Either outcome is allowed, so the model takes over what the disk holds. Otherwise the
        // next round could expect a value that is rightly gone.
        if (actual)
          model.insert_or_assign(slot, *actual);
        else
          model.erase(slot);
      } else {
        EXPECT_EQ(actual, acknowledged) << key.toStdString() << " holds " << describe(actual).toStdString()
                                        << "; acknowledged " << describe(acknowledged).toStdString();
      }
      if (actual) expectedKeys.insert(key);
    }
    // The loop above looks up known keys only; comparing the whole set also catches a key that
    // belongs to no slot.
    EXPECT_EQ(keysOf(opened), expectedKeys);
    // Lets go of the box, cache or preferences before closeAll() closes what lies behind them.
    opened = {};
    closeAll();
    // Later rounds would build on a state already known to be wrong. Leaving by break still prints
    // the report.
    if (HasFailure()) break;
  }
  report(target(), tally, seedUsed);
}

// The parameter also becomes the test's name suffix, for which GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StoreKillTest,
                         ::testing::Values("app_cache", "local_store_v1", "preferences", "content_cache"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The token store with the real keyring (in the test's own session): after
// every kill the token is the one last written, or, when the kill cut a
// write or delete short, the new state or none; the old token only as long
// as no read in the writer had shown the new state.
class TokenKillTest : public StorageTest {
 protected:
  // Process id and a random hex number keep the entries of runs side by side apart.
  TokenKillTest()
      : service_(QStringLiteral("MaralenKillTest-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->generate(), 0, 16)) {}
  ~TokenKillTest() override {
    KeychainTokenVault vault(service_);
    for (const char* key : {TokenStore::kAccessTokenKey, TokenStore::kRefreshTokenKey}) {
      // Caught for each key, so a failure on the first does not skip the second, and because an
      // exception leaving a destructor ends the process.
      try {
        runTask(vault.remove(QString::fromLatin1(key)));
      } catch (const std::exception&) {
      }
    }
  }

  // Builds vault, preferences and token store anew, so no token held in memory can answer. This
  // relies on resetForTests() at the end of each round.
  std::optional<QString> readAfterRestart() {
    auto preferences =
        std::make_shared<SharedPrefsStore>(runTask(PlatformPreferences::load(PlatformPreferences::defaultFilePath())));
    TokenStore restarted(std::make_shared<KeychainTokenVault>(service_), preferences);
    return runTask(restarted.readToken());
  }

  QString service_;
};

TEST_F(TokenKillTest, AReplacedOrDeletedTokenNeverComesBackAfterAKill) {
  const quint32 seedUsed = seed();
  SCOPED_TRACE("MARALEN_KILL_TEST_SEED=" + std::to_string(seedUsed));
  QRandomGenerator random(seedUsed);
  Tally tally;
  qint64 startupMs = 300;
  std::optional<QString> current;
  qint64 next = 1;
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriterProcess writer(
        {QStringLiteral("write"), QStringLiteral("tokens"), folders_.root(), QString::number(next), service_});
    // A token write takes a few keyring round trips.
    killAtRandom(writer, random, tally, &startupMs, 1200);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(writer.transcript().contains(QStringLiteral("failed:"))) << writer.transcript().toStdString();

    struct InFlight {
      qint64 op;
      char kind;
      // Set by an "S" line: a read in the writer had already shown the result of this operation
      // before it was acknowledged.
      bool seen = false;
    };
    std::optional<InFlight> inFlight;
    auto stateAfter = [](const InFlight& op) {
      return op.kind == 'w' ? std::optional<QString>(tokenFor(op.op)) : std::nullopt;
    };
    for (const QString& line : writer.lines()) {
      const QStringList parts = line.split(u' ');
      if (parts[0] == u"B") {
        inFlight = InFlight{parts[1].toLongLong(), parts[3].at(0).toLatin1()};
        next = inFlight->op + 1;
      } else if (parts[0] == u"S") {
        if (inFlight && inFlight->op == parts[1].toLongLong()) inFlight->seen = true;
      } else if (parts[0] == u"A") {
        ASSERT_TRUE(inFlight && inFlight->op == parts[1].toLongLong()) << line.toStdString();
        current = stateAfter(*inFlight);
        inFlight.reset();
        ++tally.acknowledged;
      }
    }

    std::optional<QString> restarted;
    ASSERT_NO_THROW(restarted = readAfterRestart());
    if (!inFlight) {
      EXPECT_EQ(restarted, current);
    } else {
      ++tally.cutMidOperation;
      if (inFlight->seen) ++tally.seenBeforeKill;
      const std::optional<QString> fresh = stateAfter(*inFlight);
      // Say operation 7 wrote the current token and the write of operation 8 was cut. Reading
      // token 7 sets this; the check below accepts it only if no "S 8" line came. Where old and
      // new state are equal, nothing can have come back.
      const bool oldBack = restarted && restarted == current && current != fresh;
      if (oldBack && inFlight->seen) ++tally.oldTokenBack;
      EXPECT_TRUE(restarted == fresh || !restarted || (oldBack && !inFlight->seen))
          << "after op " << inFlight->op << " (" << inFlight->kind << (inFlight->seen ? ", shown" : "")
          << ") the restart read " << restarted.value_or(QStringLiteral("<none>")).toStdString() << "; before it "
          << current.value_or(QStringLiteral("<none>")).toStdString();
      if (restarted == fresh && fresh != current) ++tally.cutKeptNew;
    }
    // What the restart read is the starting point for the next round, even where the cut operation
    // left no token at all.
    current = restarted;
    PlatformPreferences::resetForTests();
    if (HasFailure()) break;
  }
  report(QStringLiteral("tokens"), tally, seedUsed);
}

}  // namespace
}  // namespace maralen::testing
