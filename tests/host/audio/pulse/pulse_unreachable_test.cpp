/*
 * Checks that enumeration, the JSON reply, the cable search and both stream types report a failed
 * server connection in the same way. The fixture points PULSE_SERVER at a private socket path
 * before the test body runs; a test either leaves that path empty or listens on it, then runs the
 * shared checks.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/audio/device_enumeration.h"
#include "host/audio/device_selection.h"
#include "host/audio/devices_json.h"
#include "host/audio/zp_capture.h"
#include "host/audio/zp_render.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

const std::string kPrefix = "Verbindung zum Audio-Server fehlgeschlagen: ";

// Points PULSE_SERVER at a socket in a folder of its own: none at all, or one that accepts connections and never
// answers (a hung server).
class UnreachableServer : public ::testing::Test {
 protected:
  void TearDown() override {
    if (listener_ >= 0) ::close(listener_);
  }

  void listenWithoutAnswering() {
    // Nothing calls accept(): the kernel completes connections into the listen backlog, so a
    // client connects and then waits for a reply that never comes.
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the final zero of the cleared structure, so
    // the path stays terminated.
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 16), 0);
  }

  // Every entry of the device layer fails with the connection message and `detail`, or any detail when empty.
  void expectEveryCallFails(const std::string& detail) {
    std::string message;
    try {
      zpEnumerateDevices();
      // This failure does not end the function; message stays empty, and the prefix check below
      // stops it.
      ADD_FAILURE() << "enumeration did not fail";
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    ASSERT_EQ(message.rfind(kPrefix, 0), 0u) << message;
    ASSERT_GT(message.size(), kPrefix.size()) << message;
    if (!detail.empty()) {
      EXPECT_EQ(message, kPrefix + detail);
    }
    // The message goes in unescaped, so this comparison holds only for messages without quotes or
    // backslashes.
    EXPECT_EQ(devicesJson(), "{\"ok\":false,\"error\":\"" + message + "\"}");
    std::string id = "keep";
    std::string name = "keep";
    EXPECT_FALSE(zpFindCable(id, name));
    EXPECT_EQ(id, "keep");

    std::string err;
    ZpRender render;
    EXPECT_FALSE(render.open(
        "", [](float*, int frames) { return frames; }, err));
    EXPECT_EQ(err, message);
    ZpCapture capture;
    // Cleared so that the text left by the render stream cannot pass for the capture's own error.
    err.clear();
    EXPECT_FALSE(capture.open(
        "zp_mic", [](const float*, int) {}, err));
    EXPECT_EQ(err, message);
  }

  // Members are built in this order, and each needs the one before: the folder gives the path, the
  // path gives the variable's value.
  zptest::TempDir folder_;
  std::string socketPath_ = folder_.file("native");
  zptest::ScopedEnv server_env_{"PULSE_SERVER", "unix:" + socketPath_};
  int listener_ = -1;
};

TEST_F(UnreachableServer, NoServer) {
  expectEveryCallFails("");
}

TEST_F(UnreachableServer, HungServerTimesOut) {
  listenWithoutAnswering();
  expectEveryCallFails("Zeitüberschreitung");
}

}  // namespace
