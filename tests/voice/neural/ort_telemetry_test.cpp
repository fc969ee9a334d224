// Its own program: the runtime must not have been touched before these cases run.
#include <gtest/gtest.h>

#include <onnxruntime_c_api.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "voice/neural/ort_run.h"
#include "voice/neural/ort_session.h"

namespace {

namespace fs = std::filesystem;
const std::string kModel = std::string(ZP_STAND_IN_MODEL_DIR) + "/misc/two_outputs.onnx";

// Unset in useAsEnvironment; one left set on a build machine could keep the control case from
// seeing any files.
const char* const kBuildServiceMarkers[] = {
    "CI",          "TF_BUILD",           "GITHUB_ACTIONS", "GITLAB_CI",        "CIRCLECI", "TRAVIS",
    "JENKINS_URL", "CODEBUILD_BUILD_ID", "BUILDKITE",      "TEAMCITY_VERSION", "APPVEYOR", "BITBUCKET_BUILD_NUMBER"};

// Fresh home, temporary and cache folders for the runtime to write into.
struct Scratch {
  explicit Scratch(const std::string& name) {
    root = fs::temp_directory_path() / ("zp_telemetry_" + name + "_" + std::to_string(::getpid()));
    // Clears what an aborted run with the same process id may have left, which would otherwise
    // count as written by the runtime.
    fs::remove_all(root);
    for (const char* sub : {"home", "tmp", "cache"}) fs::create_directories(root / sub);
  }
  // In the forking test only the parent gets here, because the child ends with _exit and runs no
  // destructors.
  ~Scratch() { fs::remove_all(root); }

  // Changes the environment of the whole process and does not restore it, so the control case
  // calls it in its child only.
  void useAsEnvironment() const {
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::unsetenv("ORT_DISABLE_TELEMETRY");
    // The runtime also stays quiet on build services it recognises; the cases must see its behaviour on a desktop.
    for (const char* name : kBuildServiceMarkers) ::unsetenv(name);
  }
  // Counts folders as well as files: even an empty directory made by the runtime is reported.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    for (const char* sub : {"home", "tmp", "cache"}) {
      for (const auto& entry : fs::recursive_directory_iterator(root / sub)) found.push_back(entry.path().string());
    }
    return found;
  }

  fs::path root;
};

// Without the switch the runtime does write such files; otherwise the check below would prove nothing.
TEST(OrtTelemetry, RuntimeWritesFilesWhenNotSwitchedOff) {
  Scratch scratch("control");
  // The runtime is used in the child alone, so the parent's copy is still uninitialised when the
  // next test runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    scratch.useAsEnvironment();
    // Goes straight to the C API, since OrtSessionImpl would set the switch that this case needs
    // to be off. A non-null status means failure.
    const OrtApi* api = OrtGetApiBase()->GetApi(19);
    OrtEnv* env = nullptr;
    OrtSessionOptions* options = nullptr;
    OrtSession* session = nullptr;
    if (api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "control", &env) != nullptr) ::_exit(2);
    if (api->CreateSessionOptions(&options) != nullptr) ::_exit(2);
    if (api->CreateSession(env, kModel.c_str(), options, &session) != nullptr) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 2 means that the runtime could not be set up, which must not be confused with a run
  // that wrote nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(scratch.files().empty());
}

TEST(OrtTelemetry, SessionsLeaveNoFilesInTemporaryAndCacheFolders) {
  Scratch scratch("engine");
  scratch.useAsEnvironment();

  auto session = std::make_shared<OrtSessionImpl>();
  std::string err;
  ASSERT_TRUE(session->load(kModel, err, "auto")) << err;
  const std::vector<float> a = {1.0f, 2.0f};
  const std::vector<int64_t> b = {3, 4};
  const std::vector<int64_t> shape = {1, 2};
  const TensorIn in[] = {{b.data(), shape.data(), 2, 2, 7}, {a.data(), shape.data(), 2, 2, 1}};
  std::vector<float> out;
  std::vector<int64_t> outShape;
  ASSERT_TRUE(ortRun(*session, in, 2, {0, 1}, 0, out, outShape, err)) << err;
  // Released before the folders are searched, so that anything written on teardown counts too.
  session.reset();

  // useAsEnvironment removed the variable, so the value must come from the session code.
  EXPECT_STREQ(std::getenv("ORT_DISABLE_TELEMETRY"), "1");
  const std::vector<std::string> files = scratch.files();
  // The streamed part is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(files.empty()) << files.front();
}

}  // namespace
