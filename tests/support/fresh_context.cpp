#include "support/fresh_context.h"

#include "platform/app_paths.h"
#include "support/test_environment.h"

namespace maralen::testing {

void FreshContextPerTest::OnTestStart(const ::testing::TestInfo&) {
  context_ = std::make_unique<AppContext>();
  AppPaths::setRoot(TestEnvironment::processRoot());
}

void FreshContextPerTest::OnTestEnd(const ::testing::TestInfo&) {
  context_.reset();
}

}  // namespace maralen::testing
