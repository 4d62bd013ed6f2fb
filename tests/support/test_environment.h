#pragma once

#include <gtest/gtest.h>

namespace maralen::testing {

// Process-wide set-up of every test program: silences Qt's own network
// proxies and makes sure no test touches the real user folders.
class TestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace maralen::testing
