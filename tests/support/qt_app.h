#pragma once
// The one application object of a UI test executable (offscreen platform).
// It lives from the first call until gtest's global tear-down, so that it
// goes before Qt's own statics do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/qt/application.h"

namespace pictova::test {

inline platform::TApplication& QtApp() {
  struct Holder : ::testing::Environment {
    std::unique_ptr<platform::TApplication> app;
    void TearDown() override { app.reset(); }
  };
  static Holder* holder = static_cast<Holder*>(::testing::AddGlobalTestEnvironment(new Holder));
  if (!holder->app) {
    static int argc = 1;
    static char name[] = "pictova_tests";
    static char* argv[] = {name, nullptr};
    holder->app = std::make_unique<platform::TApplication>(argc, argv, "Pictova!");
  }
  return *holder->app;
}

// Pumps events until `done` holds; false once `limit` passes first.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace pictova::test
