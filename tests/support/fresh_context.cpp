#include "support/fresh_context.h"

#include "platform/app_paths.h"
#include "services/book_repository.h"
#include "storage/storage_worker.h"
#include "support/test_environment.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

namespace maralen::testing {

void FreshContextPerTest::OnTestStart(const ::testing::TestInfo&) {
  context_ = std::make_unique<AppContext>();
  // The cases of a suite share a process: each gets folders of its own.
  folder_ = std::make_unique<QTemporaryDir>(TestEnvironment::processRoot() + QStringLiteral("/case-XXXXXX"));
  AppPaths::setRoot(folder_->isValid() ? folder_->path() : TestEnvironment::processRoot());
}

void FreshContextPerTest::OnTestEnd(const ::testing::TestInfo&) {
  // The program's event loop goes on after a window closes: work ended by
  // the close (aborted requests, objects deleted later) resumes from it. A
  // test has no loop of its own after its body, so the pending events run
  // here, before the context they may still use ends.
  // Requests the test's fake service dropped when it stopped end on socket
  // events that arrive a moment later, so the loop runs a little real time
  // too.
  const auto drain = [] {
    for (int round = 0; round < 20; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  };
  // As at the program's exit, the book repository's requests (cover
  // fetches to a fake service that has stopped, waiting on a time limit of
  // a clock that no longer moves) end here, within the context they use.
  if (BookRepository* repository = BookRepository::existing()) repository->closeClients();
  // Work pausing on the system clock goes on now, as at the program's exit;
  // work that paused on the case's virtual clock was handed back when that
  // clock ended.
  Clock::hurrySystemSleeps();
  drain();
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  drain();
  // Work handed to a worker (a database opening, a preferences write) comes
  // back to the UI thread when it ends; on a loaded machine that may be
  // after the pause above. As at the program's exit, the workers finish and
  // what they hand back runs while the context it uses is still there.
  for (int round = 0; round < 5; ++round) {
    const bool global = QThreadPool::globalInstance()->waitForDone(3'000);
    const bool storage = StorageWorker::pool()->waitForDone(3'000);
    drain();
    if (global && storage && QThreadPool::globalInstance()->activeThreadCount() == 0 &&
        StorageWorker::pool()->activeThreadCount() == 0)
      break;
  }
  context_.reset();
  folder_.reset();
}

}  // namespace maralen::testing
