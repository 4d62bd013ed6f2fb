/*
 * Starts Qt without a display, registers the shared environment and per-test listener, then runs
 * the tests.
 */
#include "support/fresh_context.h"
#include "support/test_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Must precede the QApplication, which picks its platform plugin while being constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Maralen"));
  QApplication::setOrganizationName(QStringLiteral("Maralen"));
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new maralen::testing::TestEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new maralen::testing::FreshContextPerTest);
  return RUN_ALL_TESTS();
}
