#include "support/fresh_context.h"

#include "platform/app_paths.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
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
  drain();
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  drain();
  context_.reset();
  folder_.reset();
}

}  // namespace maralen::testing
