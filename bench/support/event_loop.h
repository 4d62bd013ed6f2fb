#pragma once

// The event loop driven by a benchmark of the real screens, and the signed-out
// settings they read.
#include "controllers/settings_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

namespace maralen::bench {

// Runs the event loop until `done` holds or `limitMs` have passed; whether it
// holds.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 120'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  return done();
}

// Runs the event loop for `ms`.
inline void runFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The application's settings, signed out and in Kazakhstan, loaded.
inline SettingsController& signedOutSettings() {
  static SettingsController* controller = [] {
    auto made = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("KZ")); });
    SettingsController* raw = made.get();
    SettingsController::useInstanceForTests(std::move(made));
    while (!raw->isLoaded() || raw->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return raw;
  }();
  return *controller;
}

}  // namespace maralen::bench
