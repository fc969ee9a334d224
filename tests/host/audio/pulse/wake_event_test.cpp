#include "host/audio/pulse/wake_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A raise is seen by exactly one wait, however often it was raised; a wait without one reports false.
TEST(WakeEvent, EachRaiseEndsOneWait) {
  struct Case {
    const char* label;
    int raises;
    bool firstWait;
  };
  const Case cases[] = {{"never raised", 0, false}, {"raised once", 1, true}, {"raised three times", 3, true}};
  for (const Case& c : cases) {
    WakeEvent event;
    for (int i = 0; i < c.raises; ++i) event.raise();
    EXPECT_EQ(event.wait(c.firstWait ? 5000 : 1), c.firstWait) << c.label;
    EXPECT_FALSE(event.wait(1)) << c.label;
  }
}

TEST(WakeEvent, ARaiseFromAnotherThreadEndsARunningWait) {
  WakeEvent event;
  std::thread raiser([&] { event.raise(); });
  EXPECT_TRUE(event.wait(5000));
  raiser.join();
}

}  // namespace
