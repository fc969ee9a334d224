#pragma once
// A test suite whose cases share one live window on the fixture page, joined to the fake command table.
#include <gtest/gtest.h>

#include "app/window/fake_commands.h"
#include "app/window/live_window.h"

namespace zptest {

class FakeWindowSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = new LiveWindow(fakeCommands()); }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  inline static LiveWindow* window_ = nullptr;
};

}  // namespace zptest
