// Reply texts of the dispatcher and the values it stores in the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "host/engine/engine.h"
#include "host/protocol/dispatcher.h"
#include "support/fake_audio_backend.h"
#include "support/poll_with_sleeps.h"

// Replies stay valid JSON when the microphone delivers samples that are not finite.
TEST(DispatcherReply, NumbersStayFiniteWhenTheInputIsNot) {
  zptest::FakeAudioBackend fake;
  fake.listing.inputs = {{"mic", "Mikrofon"}};
  fake.listing.outputs = {{"speakers", "Lautsprecher"}};
  fake.listing.defaultInput = "mic";
  fake.listing.defaultOutput = "speakers";
  fake.packets.assign(5000, zptest::FakePacket{480, std::numeric_limits<float>::infinity(), false});
  // The backend is installed before the engine exists and taken away after the inner block has
  // destroyed it, so the engine does not outlive the object it records from.
  zpSetAudioBackend(&fake);
  {
    Engine engine;
    std::string err;
    ASSERT_TRUE(engine.start(err)) << err;
    // The level changes some time after start() returns, so it is polled for up to two seconds.
    zptest::pollWithSleepsUntil([&] { return !std::isfinite(engine.level.load()); }, std::chrono::seconds(2),
                                std::chrono::milliseconds(10));
    // Without this the replies below could be built from an ordinary level, and the test would
    // pass without having tried the infinite one.
    ASSERT_TRUE(std::isinf(engine.level.load()));
    for (const char* cmd : {"status", "get_level", "get_latency"}) {
      jm::Value request(jm::Object{{"cmd", jm::Value(std::string(cmd))}});
      const std::string reply = dispatch(engine, request);
      EXPECT_TRUE(nlohmann::json::accept(reply)) << reply;
      // A formatted infinity would appear as inf or -inf, and this search finds both.
      EXPECT_EQ(reply.find("inf"), std::string::npos) << reply;
    }
  }
  zpSetAudioBackend(nullptr);
}

namespace {
// Builds the request as a value and calls dispatch directly, without JSON text. members is taken
// by value, so table rows remain unchanged.
std::string command(Engine& engine, const std::string& cmd, jm::Object members = {}) {
  members.emplace("cmd", jm::Value(cmd));
  return dispatch(engine, jm::Value(std::move(members)));
}
}  // namespace

TEST(DispatcherReply, LevelInDecibels) {
  struct Case {
    float level;
    std::string reply;
  };
  // The decibels are 20 * log10(level): 0.5 gives -6.02, written as -6.0. Silence is reported as
  // -120.0, as its logarithm would be minus infinity. In the last row four decimals show the level
  // as 0, yet the decibels still come from the exact value.
  const Case cases[] = {
      {0.0f, "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}"},
      {1.0f, "{\"ok\":true,\"level\":1.0000,\"db\":0.0}"},
      {0.5f, "{\"ok\":true,\"level\":0.5000,\"db\":-6.0}"},
      {2.0f, "{\"ok\":true,\"level\":2.0000,\"db\":6.0}"},  // the peak meter may exceed 1
      {0.00001f, "{\"ok\":true,\"level\":0.0000,\"db\":-100.0}"},
  };
  Engine engine;
  for (const Case& c : cases) {
    engine.level.store(c.level);
    EXPECT_EQ(command(engine, "get_level"), c.reply) << c.level;
  }
}

TEST(DispatcherReply, SwitchesStoreExactValues) {
  Engine engine;
  struct Case {
    const char* cmd;
    jm::Value value;
    float monitorGain;
    float sbVol;
  };
  // One engine takes the rows in order, so a row states both values after its command and also
  // shows that the other one stayed. 0.7 switches the monitor on and exactly 0.5 does not. Values
  // that are not numbers count as 0, even true and the text "1", and a negative volume is raised
  // to 0.
  const Case cases[] = {
      {"set_monitor", jm::Value(0.7), 1.0f, 0.8f},  {"set_monitor", jm::Value(0.5), 0.0f, 0.8f},
      {"set_monitor", jm::Value(true), 0.0f, 0.8f}, {"sb_vol", jm::Value(0.333), 0.0f, 0.333f},
      {"sb_vol", jm::Value(-0.5), 0.0f, 0.0f},      {"sb_vol", jm::Value(std::string("1")), 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    command(engine, c.cmd, jm::Object{{"value", c.value}});
    EXPECT_EQ(engine.monitorGain.load(), c.monitorGain) << c.cmd;
    EXPECT_EQ(engine.sbVol.load(), c.sbVol) << c.cmd;
  }
}

TEST(DispatcherReply, StatusEscapesTheVoiceName) {
  Engine engine;
  engine.voice = "ordner\\stimme \"x\"";
  const std::string reply = command(engine, "status");
  ASSERT_TRUE(nlohmann::json::accept(reply)) << reply;
  // Compares the name after parsing, so the test does not depend on how the backslash and the
  // quotes were escaped.
  EXPECT_EQ(nlohmann::json::parse(reply)["voice"], engine.voice);
}

TEST(DispatcherReply, DeviceChoicesTakeTheIdText) {
  Engine engine;
  struct Case {
    const char* cmd;
    jm::Object members;
    std::string inputId, outputId;
  };
  // The ids carry over from row to row: the third row clears the output while the input chosen in
  // the first stays, and the last row clears that too.
  const Case cases[] = {
      {"set_input", {{"id", jm::Value(std::string("mic"))}}, "mic", ""},
      {"set_output", {{"id", jm::Value(std::string("spk"))}}, "mic", "spk"},
      {"set_output", {{"id", jm::Value(5.0)}}, "mic", ""},  // no text: the default device
      {"set_input", {}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command(engine, c.cmd, c.members), "{\"ok\":true}") << c.cmd;
    EXPECT_EQ(engine.inputId, c.inputId) << c.cmd;
    EXPECT_EQ(engine.outputId, c.outputId) << c.cmd;
  }
}
