#pragma once

#include "utils/app_context.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// Gives every test a fresh application context, made before the test's
// fixture and ended after it, with the application folders in a temporary
// folder of its own under the test program's root. No state of one test
// reaches the next.
class FreshContextPerTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override;
  void OnTestEnd(const ::testing::TestInfo& test) override;

 private:
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace maralen::testing
