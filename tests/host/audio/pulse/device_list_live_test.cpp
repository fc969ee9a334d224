/*
 * Checks enumeration, the JSON reply and device choice against a running test server whose devices
 * have known names. The tests share that server's state: one moves the default sink and puts it
 * back, another adds a sink of its own. The expected lists therefore hold only while the server
 * has its usual devices and defaults.
 */
#include <gtest/gtest.h>

#include "host/audio/device_enumeration.h"
#include "host/audio/device_selection.h"
#include "host/audio/devices_json.h"
#include "support/device_list_check.h"
#include "support/pulse_test_server.h"

namespace {

class DeviceListLive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(zptest::testServer().empty()) << "PULSE_SERVER names no test server"; }
};

TEST_F(DeviceListLive, RecordsOrderAndDefaults) {
  // Sources without the sinks' monitors, then the sinks, each in the server's order.
  const ZpDeviceList expected = {
      {"zp_mic", "Mikrofon (Test)", true, true},
      {"zp_speakers", "Lautsprecher (Test)", false, true},
      {"zp_mic_feed", "Mikrofon-Zuspielung (Test)", false, false},
      {"zp_cable", "CABLE Input (Zirpomat Test)", false, false},
  };
  const ZpDeviceList devices = zpEnumerateDevices();
  ASSERT_NO_FATAL_FAILURE(zptest::expectDeviceList(devices, expected));

  // The default flag follows the server's choice.
  ASSERT_TRUE(zptest::pactl({"set-default-sink", "zp_cable"}));
  const ZpDeviceList moved = zpEnumerateDevices();
  // The default goes back before the moved list is checked: a failing ASSERT leaves the test at
  // once, and other tests expect zp_speakers as the default.
  ASSERT_TRUE(zptest::pactl({"set-default-sink", "zp_speakers"}));
  // The indexes below need all four entries; 1 is zp_speakers and 3 is zp_cable, as in the
  // expected list.
  ASSERT_EQ(moved.size(), expected.size());
  EXPECT_FALSE(moved[1].isDefault);
  EXPECT_TRUE(moved[3].isDefault);
  EXPECT_TRUE(moved[0].isDefault);
}

TEST_F(DeviceListLive, ReplyEscapesDescriptions) {
  zptest::ScopedNullSink odd("zp_odd", "Kabel \"Q\" \\ Bä");
  ASSERT_TRUE(odd.loaded());
  // The raw strings need the delimiter j because names such as "Mikrofon (Test)" contain a
  // parenthesis followed by a quote, which would end a plain raw string.
  EXPECT_EQ(devicesJson(), R"j({"ok":true,"inputs":[{"id":"zp_mic","name":"Mikrofon (Test)","default":true}],)j"
                           R"j("outputs":[{"id":"zp_speakers","name":"Lautsprecher (Test)","default":true},)j"
                           R"j({"id":"zp_mic_feed","name":"Mikrofon-Zuspielung (Test)"},)j"
                           R"j({"id":"zp_cable","name":"CABLE Input (Zirpomat Test)"},)j"
                           R"j({"id":"zp_odd","name":"Kabel \"Q\" \\ Bä"}],"cable":true})j");
}

TEST_F(DeviceListLive, ChoicesAndCable) {
  EXPECT_EQ(zpResolveDevice("mikrofon (TEST)", true), "zp_mic");
  EXPECT_EQ(zpResolveDevice("zp_speakers", false), "zp_speakers");
  // Part of a name is enough and case does not matter: "lautsprecher" finds "Lautsprecher (Test)".
  EXPECT_EQ(zpResolveDevice("lautsprecher", false), "zp_speakers");
  // A monitor is no listed input, so its id comes back unchanged and is opened as it stands.
  EXPECT_EQ(zpResolveDevice("zp_cable.monitor", true), "zp_cable.monitor");
  std::string id;
  std::string name;
  ASSERT_TRUE(zpFindCable(id, name));
  EXPECT_EQ(id, "zp_cable");
  EXPECT_EQ(name, "CABLE Input (Zirpomat Test)");
}

}  // namespace
