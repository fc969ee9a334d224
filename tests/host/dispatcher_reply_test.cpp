// Replies stay valid JSON when the microphone delivers samples that are not finite.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/dispatcher.h"
#include "host/engine.h"
#include "support/fake_audio_backend.h"

// Infinity is easy to feed in and has no JSON spelling, so a number printed straight from the
// level meter would break the reply.
TEST(DispatcherReply, NumbersStayFiniteWhenTheInputIsNot) {
  zptest::FakeAudioBackend fake;
  fake.listing.inputs = {{"mic", "Mikrofon"}};
  fake.listing.outputs = {{"speakers", "Lautsprecher"}};
  fake.listing.defaultInput = "mic";
  fake.listing.defaultOutput = "speakers";
  fake.packets.assign(5000, zptest::FakePacket{480, std::numeric_limits<float>::infinity(), false});
  // The fake is declared before the engine's block, so it outlives the engine, and the backend is
  // reset only once the engine is gone.
  zpSetAudioBackend(&fake);
  {
    Engine engine;
    std::string err;
    ASSERT_TRUE(engine.start(err)) << err;
    // Waits at most 200 × 10 ms = 2 s for a captured packet to reach the meter.
    for (int i = 0; i < 200 && std::isfinite(engine.level.load()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::isinf(engine.level.load()));
    for (const char* cmd : {"status", "get_level", "get_latency"}) {
      jm::Value request(jm::Object{{"cmd", jm::Value(std::string(cmd))}});
      const std::string reply = dispatch(engine, request);
      EXPECT_TRUE(nlohmann::json::accept(reply)) << reply;
      // A quoted "inf" would still parse as JSON, so the text is searched as well.
      EXPECT_EQ(reply.find("inf"), std::string::npos) << reply;
    }
  }
  zpSetAudioBackend(nullptr);
}
