#pragma once

#include <QString>

#include <gtest/gtest.h>

namespace maralen::testing {

// Process-wide set-up of every test program: silences Qt's own network
// proxies and makes a temporary root for the application folders, so that no
// test touches the real user folders.
class TestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // Where every test's context points the application folders.
  static QString processRoot();
};

}  // namespace maralen::testing
