/*
 * Checks the exact JSON text that devicesJson() builds from a fake audio backend, for listings
 * that succeed and enumerations that fail. The fixture installs its own backend before each test
 * and takes it out afterwards. A test sets the backend's listing or failure fields and compares
 * the whole reply as one string, so key order and spacing count too.
 */
#include "host/audio/devices_json.h"

#include <gtest/gtest.h>

#include "support/fake_audio_backend.h"

namespace {

class DevicesJson : public ::testing::Test {
 protected:
  void SetUp() override { zpSetAudioBackend(&backend); }
  // The backend is a member of the fixture and dies with it, so its pointer is withdrawn while the
  // object still exists.
  void TearDown() override { zpSetAudioBackend(nullptr); }

  zptest::FakeAudioBackend backend;
};

TEST_F(DevicesJson, ReplyForListings) {
  struct Case {
    const char* label;
    ZpEndpointListing listing;
    const char* expected;
  };
  // A listing holds inputs, outputs, then the ids of the default input and the default output. A
  // default id that matches no listed device, like "nicht gelistet", leaves every entry without
  // the "default" key.
  const Case cases[] = {
      {"no device", {}, R"({"ok":true,"inputs":[],"outputs":[],"cable":false})"},
      {"only outputs",
       {{}, {{"o1", "Eins"}, {"o2", "Zwei"}}, "", "o2"},
       R"({"ok":true,"inputs":[],"outputs":[{"id":"o1","name":"Eins"},{"id":"o2","name":"Zwei","default":true}],"cable":false})"},
      {"only inputs, one without a name",
       {{{"i1", "Mikro"}, {"i2", ""}}, {}, "i1", ""},
       R"({"ok":true,"inputs":[{"id":"i1","name":"Mikro","default":true},{"id":"i2","name":""}],"outputs":[],"cable":false})"},
      {"escaped texts and the cable",
       {{{"i\"1", "Quote \" Backslash \\ Tab \t Bell \x07 Umlaut ä"}},
        {{"o1", "Lautsprecher"}, {"c1", "CABLE Input"}},
        "i\"1",
        "o1"},
       R"({"ok":true,"inputs":[{"id":"i\"1","name":"Quote \" Backslash \\ Tab \t Bell \u0007 Umlaut ä","default":true}],"outputs":[{"id":"o1","name":"Lautsprecher","default":true},{"id":"c1","name":"CABLE Input"}],"cable":true})"},
      {"device without id left out",
       {{{"", "Geist"}}, {{"o1", "Out"}}, "", "nicht gelistet"},
       R"({"ok":true,"inputs":[],"outputs":[{"id":"o1","name":"Out"}],"cable":false})"},
  };
  for (const Case& c : cases) {
    backend.listing = c.listing;
    EXPECT_EQ(devicesJson(), c.expected) << c.label;
  }
}

TEST_F(DevicesJson, EnumerationFailures) {
  backend.listing.outputs = {{"c1", "CABLE Input"}};

  // The list itself cannot be had: the error reply carries the escaped message.
  backend.failListFromCall = 1;
  backend.listError = "Verbindung zum Audio-Server fehlgeschlagen: \"kaputt\"";
  EXPECT_EQ(devicesJson(), R"({"ok":false,"error":"Verbindung zum Audio-Server fehlgeschlagen: \"kaputt\""})");

  // Only the cable search's own enumeration fails: the lists stand, the cable is false.
  backend.listCalls = 0;
  // With the count back at zero, call 1 fills the lists and call 2 fails, so CABLE Input is listed
  // although "cable" is false.
  backend.failListFromCall = 2;
  EXPECT_EQ(devicesJson(), R"({"ok":true,"inputs":[],"outputs":[{"id":"c1","name":"CABLE Input"}],"cable":false})");
  EXPECT_EQ(backend.listCalls, 2);
}

}  // namespace
