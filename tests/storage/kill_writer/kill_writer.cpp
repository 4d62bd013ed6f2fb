// The writer that the storage kill and lock tests start as a second
// process. It opens one store the way the application does and then, by
// mode:
//   write <store> <root> <first op> [<keyring service>]
//       performs operations first, first + 1, ... (see kill_protocol.h) until
//       it is killed, printing "B <op> <slot> <kind>" before each and
//       "A <op>" once it has been awaited; for the tokens also "S <op>" when
//       a read in the same process first shows the operation's outcome. The
//       store "book_document" is a book's document, rewritten whole as the
//       reader rewrites it (documentFor in kill_protocol.h).
//   hold <store> <root>
//       writes "holder" = "alive", prints "R", and on each line read from
//       its input writes "holder" = that line and prints "A".
//   open <store> <root>
//       prints "opened", or "failed: <message>" and exits with 1.
// Every line is written with one system call, so a kill never leaves half
// a line followed by more output.

#include "kill_protocol.h"

#include "platform/app_paths.h"
#include "services/download_manager.h"
#include "storage/atomic_file.h"
#include "storage/box_engine.h"
#include "storage/content_cache_store_io.h"
#include "storage/indexeddb_store.h"
#include "storage/keychain_token_vault.h"
#include "storage/local_store.h"
#include "storage/shared_prefs_store.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace maralen::testing::kill {
namespace {

void say(const QString& line) {
  const QByteArray bytes = (line + u'\n').toUtf8();
  if (::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size())) != bytes.size()) std::_Exit(3);
}

// The store under test, reduced to what the writer needs.
struct Opened {
  std::shared_ptr<KvStore> store;  // app_cache, preferences, content cache
  std::shared_ptr<Box> box;        // local_store_v1
  std::shared_ptr<TokenStore> tokens;
};

QCoro::Task<Opened> openTarget(QString target, QString service) {
  Opened opened;
  if (target == u"app_cache") {
    std::shared_ptr<KvStore> store = co_await IndexedDbStore::create();
    opened.store = store;
  } else if (target == u"local_store_v1") {
    std::shared_ptr<HiveLocalStore> local = co_await HiveLocalStore::create();
    opened.box = local->box();
  } else if (target == u"preferences") {
    std::shared_ptr<KvStore> store = co_await SharedPrefsStore::create();
    opened.store = store;
  } else if (target == u"content_cache") {
    std::shared_ptr<SharedPrefsStore> preferences = co_await SharedPrefsStore::create();
    std::shared_ptr<KvStore> store = co_await withNativeContentCache(preferences);
    if (!std::dynamic_pointer_cast<FileContentCacheStore>(store)) throw AppError(QStringLiteral("no content cache"));
    opened.store = store;
  } else if (target == u"tokens") {
    std::shared_ptr<KvStore> preferences = co_await SharedPrefsStore::create();
    opened.tokens = std::make_shared<TokenStore>(std::make_shared<KeychainTokenVault>(service), preferences);
  } else {
    throw AppError(QStringLiteral("unknown store ") + target);
  }
  co_return opened;
}

QCoro::Task<void> put(Opened& opened, QString key, std::optional<KvValue> value) {
  if (opened.box) {
    if (value)
      co_await opened.box->put(key, *value);
    else
      co_await opened.box->remove(key);
    co_return;
  }
  bool ok = false;
  if (!value) {
    ok = co_await opened.store->remove(key);
  } else if (const auto* text = std::get_if<QString>(&*value)) {
    ok = co_await opened.store->setString(key, *text);
  } else if (const auto* number = std::get_if<qint64>(&*value)) {
    ok = co_await opened.store->setInt(key, *number);
  } else if (const auto* list = std::get_if<QStringList>(&*value)) {
    ok = co_await opened.store->setStringList(key, *list);
  }
  if (!ok) throw AppError(QStringLiteral("a write answered false"));
}

// For the tokens: the outcome of the operation under way, as soon as a read
// in this process shows it.
struct TokenWatch {
  qint64 op = -1;
  char kind = 0;
  bool seen = true;
};

QCoro::Task<void> watchTokens(std::shared_ptr<TokenStore> tokens, std::shared_ptr<TokenWatch> watch) {
  for (;;) {
    const qint64 op = watch->op;
    const std::optional<QString> token = co_await tokens->readToken();
    if (op == watch->op && !watch->seen) {
      const bool shows = watch->kind == 'w' ? token == tokenFor(op) : !token.has_value();
      if (shows) {
        watch->seen = true;
        say(QStringLiteral("S %1").arg(op));
      }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  }
}

void rewriteDocumentForever(qint64 first) {
  const QString path = DownloadManager::documentPath(AppPaths::applicationSupport(), kDocumentBook);
  QDir().mkpath(QFileInfo(path).absolutePath());
  say(QStringLiteral("R"));
  for (qint64 op = first;; ++op) {
    // Made before "B", so that the line marks the start of the write itself.
    const QByteArray document = documentFor(op);
    say(QStringLiteral("B %1").arg(op));
    AtomicFile::write(path, document);
    say(QStringLiteral("A %1").arg(op));
  }
}

QCoro::Task<void> writeForever(QString target, qint64 first, QString service) {
  if (target == u"book_document") {
    rewriteDocumentForever(first);
    co_return;
  }
  Opened opened = co_await openTarget(target, service);
  say(QStringLiteral("R"));
  auto watch = std::make_shared<TokenWatch>();
  if (opened.tokens) spawn(watchTokens(opened.tokens, watch), QStringLiteral("token watch"));
  for (qint64 op = first;; ++op) {
    const char kind = kindOf(target, op);
    const int slot = slotOf(op);
    say(QStringLiteral("B %1 %2 %3").arg(op).arg(slot).arg(QChar::fromLatin1(kind)));
    if (opened.tokens) {
      watch->op = op;
      watch->kind = kind;
      watch->seen = false;
      if (kind == 'w')
        co_await opened.tokens->writeToken(tokenFor(op));
      else
        co_await opened.tokens->deleteToken();
    } else {
      const QString key = keyFor(target, slot);
      const std::optional<KvValue> value = valueFor(target, op);
      co_await put(opened, key, value);
    }
    say(QStringLiteral("A %1").arg(op));
  }
}

QCoro::Task<void> hold(QString target) {
  Opened opened = co_await openTarget(target, QString());
  const QString key = QStringLiteral("holder");
  const std::optional<KvValue> alive = KvValue(QStringLiteral("alive"));
  co_await put(opened, key, alive);
  say(QStringLiteral("R"));
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(input, &QSocketNotifier::activated, [opened, key]() mutable {
    char buffer[256];
    const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (read <= 0) std::_Exit(0);
    const QString line = QString::fromUtf8(buffer, read).trimmed();
    auto write = [](Opened opened, QString key, QString line) -> QCoro::Task<void> {
      const std::optional<KvValue> value = KvValue(line);
      co_await put(opened, key, value);
      say(QStringLiteral("A"));
    };
    spawn(write(opened, key, line), QStringLiteral("holder write"));
  });
}

QCoro::Task<void> openOnce(QString target) {
  try {
    Opened opened = co_await openTarget(target, QString());
    say(QStringLiteral("opened"));
    co_await BoxEngine::instance().closeAll();
    QCoreApplication::exit(0);
  } catch (const std::exception& error) {
    say(QStringLiteral("failed: ") + QString::fromUtf8(error.what()));
    QCoreApplication::exit(1);
  }
}

QCoro::Task<void> guarded(QCoro::Task<void> task) {
  try {
    co_await task;
  } catch (const std::exception& error) {
    say(QStringLiteral("failed: ") + QString::fromUtf8(error.what()));
    std::fflush(nullptr);
    std::_Exit(2);
  }
}

}  // namespace
}  // namespace maralen::testing::kill

int main(int argc, char** argv) {
  using namespace maralen::testing::kill;
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Maralen"));
  QCoreApplication::setOrganizationName(QStringLiteral("Maralen"));
  // The program's process-wide objects, as the application's entry makes them.
  maralen::AppContext context;
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: %s write|hold|open <store> <root> [<first op> [<keyring service>]]\n", argv[0]);
    return 64;
  }
  const QString mode = args[1];
  const QString target = args[2];
  maralen::AppPaths::setRoot(args[3]);
  QTimer::singleShot(0, [=]() {
    if (mode == u"write")
      maralen::spawn(guarded(writeForever(target, args.value(4).toLongLong(), args.value(5))), mode);
    else if (mode == u"hold")
      maralen::spawn(guarded(hold(target)), mode);
    else
      maralen::spawn(guarded(openOnce(target)), mode);
  });
  return application.exec();
}
