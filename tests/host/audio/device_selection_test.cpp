/*
 * Checks how a query, a cable search and the default input each pick one device out of several.
 * Tests of the selection functions pass hand-written lists or listings straight in, without an
 * audio backend. The last two tests install a scripted backend and call the wrappers, which
 * enumerate for themselves. Where several names match, the earliest device wins, so moving an
 * entry in a table can change an expected result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "host/audio/device_enumeration.h"
#include "host/audio/device_names.h"
#include "host/audio/device_selection.h"
#include "support/device_list_check.h"
#include "support/fake_audio_backend.h"

namespace {

// Inputs first, then outputs, as the enumeration gives them.
const ZpDeviceList kDevices = {
    {"alsa_input.usb-mic", "USB Mikrofon", true, true},
    {"alsa_input.pci", "Eingebautes Mikrofon", true, false},
    {"in.noname", "", true, false},
    {"in.exact", "Mikrofon", true, false},
    {"in.headset", "Default-Headset", true, false},
    {"in.umlaut", "Kopfhörer-Mikro", true, false},
    {"in.loop", "Rückkanal von alsa_output.usb", true, false},
    {"alsa_output.pci", "Lautsprecher", false, true},
    {"zp_cable", "CABLE Input (Zirpomat)", false, false},
    {"alsa_output.usb", "USB-Lautsprecher", false, false},
};

// A query yields an empty string for the default, the identifier of a device in the asked
// direction, or itself when nothing matches. "DEFAULT" for an output shows the last: no output
// name contains "default", so it comes back with its capitals.
TEST(ResolveDevice, RulesInOrder) {
  struct Case {
    const char* query;
    bool isInput;
    const char* expected;
  };
  const Case cases[] = {
      {"", true, ""},
      {"default", true, ""},
      {"default", false, ""},
      // Only the exact lower-case word stands for the default; otherwise it is a name query.
      {"Default", true, "in.headset"},
      {"DEFAULT", false, "DEFAULT"},
      {"alsa_input.pci", true, "alsa_input.pci"},
      // Identifiers of the other direction are never taken.
      {"alsa_output.pci", true, "alsa_output.pci"},
      {"zp_cable", true, "zp_cable"},
      {"alsa_input.usb-mic", false, "alsa_input.usb-mic"},
      // An output's identifier inside an input's name finds that input by name.
      {"alsa_output.usb", true, "in.loop"},
      {"alsa_output.usb", false, "alsa_output.usb"},
      // The first name containing the query wins, even over a later exact name.
      {"mikrofon", true, "alsa_input.usb-mic"},
      {"MIKROFON", true, "alsa_input.usb-mic"},
      {"eingebautes", true, "alsa_input.pci"},
      {"lautsprecher", false, "alsa_output.pci"},
      {"lautsprecher", true, "lautsprecher"},
      {"cable input", false, "zp_cable"},
      // Only A to Z are lowered: an upper-case umlaut does not match its lower-case form.
      {"kopfhör", true, "in.umlaut"},
      {"KOPFHÖR", true, "KOPFHÖR"},
      {"nichts davon", true, "nichts davon"},
      {"gone.device", false, "gone.device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zpResolveDeviceIn(kDevices, c.query, c.isInput), c.expected)
        << "query \"" << c.query << "\" isInput " << c.isInput;
  }
}

// A name matches when, lowered, it holds "cable input" as one phrase, or both "vb-audio" and
// "cable" in either order. "Cable - Input" has neither the phrase nor the vendor, so it misses.
// Both rules rank alike: o2 matches by vendor and beats o3, which has the phrase but comes later.
TEST(FindCable, FirstMatchingOutput) {
  struct Case {
    const char* label;
    ZpDeviceList devices;
    bool found;
    const char* id;  // the outputs' values on a hit; untouched otherwise
    const char* name;
  };
  const Case cases[] = {
      {"cable input",
       {{"o1", "CABLE Input (VB-Audio Virtual Cable)", false, false}},
       true,
       "o1",
       "CABLE Input (VB-Audio Virtual Cable)"},
      {"lower case", {{"o1", "my cable input", false, false}}, true, "o1", "my cable input"},
      {"vendor and cable", {{"o1", "VB-Audio Virtual Cable", false, false}}, true, "o1", "VB-Audio Virtual Cable"},
      {"either order", {{"o1", "Cable B (vb-AUDIO)", false, false}}, true, "o1", "Cable B (vb-AUDIO)"},
      {"vendor without cable", {{"o1", "VB-Audio Voicemeeter", false, false}}, false, "keep", "keep"},
      {"cable without vendor or input", {{"o1", "HDMI cable", false, false}}, false, "keep", "keep"},
      {"words apart", {{"o1", "Cable - Input", false, false}}, false, "keep", "keep"},
      {"capture never",
       {{"i1", "CABLE Input", true, false}, {"i2", "VB-Audio Cable", true, true}},
       false,
       "keep",
       "keep"},
      {"empty name", {{"o1", "", false, false}}, false, "keep", "keep"},
      {"first of two",
       {{"i1", "CABLE Input", true, false},
        {"o1", "Lautsprecher", false, true},
        {"o2", "VB-Audio Cable A", false, false},
        {"o3", "CABLE Input", false, false}},
       true,
       "o2",
       "VB-Audio Cable A"},
      {"no devices", {}, false, "keep", "keep"},
  };
  for (const Case& c : cases) {
    // Both strings start from a marker in every case, so a miss that wrote to its outputs would
    // show, and no earlier hit can carry over.
    std::string id = "keep";
    std::string name = "keep";
    EXPECT_EQ(zpFindCableIn(c.devices, id, name), c.found) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
    EXPECT_EQ(name, c.name) << c.label;
  }
}

// Bytes of 0x80 and above pass through unchanged, whether they form a letter, as C3 84 does, or
// are ill-formed UTF-8, as FF is.
TEST(Lower, OnlyAsciiLetters) {
  struct Case {
    // A std::string because the case with an embedded NUL needs its full length of 3; a C string
    // would end after the first letter.
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09", "azaz09"},
      {"@[`{", "@[`{"},  // the neighbours of A..Z and a..z
      {"ÄÖÜ äöü", "ÄÖÜ äöü"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"\xC3\x84\xFF\x80", "\xC3\x84\xFF\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower(c.text), c.expected) << c.text;
}

// An entry with an empty identifier is dropped, while one with an empty name stays. The identifier
// in.a occurs in both directions and gives two devices, so an identifier names a device only
// together with isInput.
TEST(DevicesFromListing, OrderIdsAndDefaults) {
  ZpEndpointListing listing;
  listing.inputs = {{"in.a", "A"}, {"", "ohne Kennung"}, {"in.b", ""}};
  listing.outputs = {{"out.a", "Out A"}, {"in.a", "same id as an input"}};
  listing.defaultInput = "in.b";
  listing.defaultOutput = "out.a";
  const ZpDeviceList expected = {
      {"in.a", "A", true, false},
      {"in.b", "", true, true},
      {"out.a", "Out A", false, true},
      {"in.a", "same id as an input", false, false},
  };
  const ZpDeviceList devices = zpDevicesFromListing(listing);
  // A fatal assertion inside a helper only returns from that helper, so the macro is needed to end
  // this test as well.
  ASSERT_NO_FATAL_FAILURE(zptest::expectDeviceList(devices, expected));

  // Without defaults no output is the default, and of the inputs the first, which a start then records.
  listing.defaultInput.clear();
  listing.defaultOutput.clear();
  for (const ZpDevice& device : zpDevicesFromListing(listing)) {
    EXPECT_EQ(device.isDefault, device.isInput && device.id == "in.a") << device.id << " " << device.isInput;
  }
}

// The server's default counts only if it is a listed input and not a virtual cable's output;
// otherwise the first input that qualifies is taken, and an empty string means none does. With
// cableOut before mic and zp_cable_out as the server's default, the result is alsa_input.usb.
TEST(DefaultInput, NeitherAMonitorNorTheCablesOutput) {
  const ZpEndpoint mic{"alsa_input.usb", "USB Mikrofon"};
  const ZpEndpoint builtIn{"alsa_input.pci", "Eingebautes Mikrofon"};
  const ZpEndpoint cableOut{"zp_cable_out", "CABLE Output (Zirpomat)"};
  const ZpEndpoint otherCable{"vcable.source", "Cable Output (Virtual)"};
  // Recognised by its identifier, as the name does not contain "cable output"; otherCable has that
  // phrase in its name but a different identifier.
  const ZpEndpoint renamedCable{"zp_cable_out", "Kabel"};
  struct Case {
    const char* label;
    std::vector<ZpEndpoint> inputs;
    std::string serverDefault;
    std::string expected;
  };
  const Case cases[] = {
      {"the server's choice", {mic, builtIn}, "alsa_input.pci", "alsa_input.pci"},
      {"a monitor is no listed input", {mic, builtIn}, "alsa_output.pci.monitor", "alsa_input.usb"},
      {"no default named", {mic, builtIn}, "", "alsa_input.usb"},
      {"the cable's output", {cableOut, mic}, "zp_cable_out", "alsa_input.usb"},
      {"any virtual cable's output", {otherCable, builtIn}, "vcable.source", "alsa_input.pci"},
      {"the cable's output by its name", {renamedCable, builtIn}, "zp_cable_out", "alsa_input.pci"},
      {"only a monitor", {}, "alsa_output.pci.monitor", ""},
      {"only the cable's output", {cableOut}, "zp_cable_out", ""},
      {"an input without id", {{"", "ohne Kennung"}}, "", ""},
  };
  for (const Case& c : cases) {
    ZpEndpointListing listing;
    listing.inputs = c.inputs;
    listing.outputs = {{"alsa_output.pci", "Lautsprecher"}};
    listing.defaultInput = c.serverDefault;
    listing.defaultOutput = "alsa_output.pci";
    EXPECT_EQ(zpDefaultInputId(listing), c.expected) << c.label;
    // The list marks the same input, and the cable's output stays listed as a choice of its own.
    int marked = 0;
    size_t listedInputs = 0;
    for (const ZpDevice& device : zpDevicesFromListing(listing)) {
      if (!device.isInput) continue;
      ++listedInputs;
      if (device.isDefault) {
        ++marked;
        EXPECT_EQ(device.id, c.expected) << c.label;
      }
    }
    EXPECT_EQ(marked, c.expected.empty() ? 0 : 1) << c.label;
    // Inputs without an identifier do not reach the list, so they are left out of the count: the
    // last case has one input and expects 0 listed.
    const auto withId =
        std::count_if(c.inputs.begin(), c.inputs.end(), [](const ZpEndpoint& e) { return !e.id.empty(); });
    EXPECT_EQ(listedInputs, static_cast<size_t>(withId)) << c.label;
  }
}

// The wrappers over a scripted server: when they enumerate, and what an enumeration failure does.
class SelectionWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.listing.inputs = {{"in.a", "Default-Headset"}};
    backend.listing.outputs = {{"out.cable", "CABLE Input"}};
    zpSetAudioBackend(&backend);
  }
  // Runs before the fixture's backend member is destroyed, so the registered pointer is withdrawn
  // while the object still lives.
  void TearDown() override { zpSetAudioBackend(nullptr); }

  zptest::FakeAudioBackend backend;
};

// listCalls adds up over the whole test: it is still 0 after "default" and the empty query, and 1
// after "Default", which is found inside the lowered name "default-headset".
TEST_F(SelectionWrappers, ResolveEnumeratesOnlyForRealQueries) {
  EXPECT_EQ(zpResolveDevice("default", true), "");
  EXPECT_EQ(zpResolveDevice("", false), "");
  EXPECT_EQ(backend.listCalls, 0);
  EXPECT_EQ(zpResolveDevice("Default", true), "in.a");
  EXPECT_EQ(backend.listCalls, 1);
}

// The two wrappers differ on a failed enumeration: zpResolveDevice lets the exception reach its
// caller, while zpFindCable turns it into false and leaves both outputs alone.
TEST_F(SelectionWrappers, EnumerationFailure) {
  backend.failListFromCall = 1;
  EXPECT_THROW(zpResolveDevice("headset", true), std::runtime_error);
  std::string id = "keep";
  std::string name = "keep";
  EXPECT_FALSE(zpFindCable(id, name));
  EXPECT_EQ(id, "keep");
  EXPECT_EQ(name, "keep");

  backend.failListFromCall = 0;
  EXPECT_TRUE(zpFindCable(id, name));
  EXPECT_EQ(id, "out.cable");
  EXPECT_EQ(name, "CABLE Input");
}

}  // namespace
