/*
 * Checks the three inputs to runtime options: the thread count, the provider preference read from
 * the environment, and the physical core count read from sysfs. The first two run tables of cases
 * through the functions under test. The core count is tested against a fake CPU tree that the
 * fixture builds afresh for each test, then once against the real machine, where only bounds can
 * be checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "voice/neural/cpu_cores.h"
#include "voice/neural/ort_thread_count.h"
#include "voice/neural/provider_pref.h"

namespace {

// The expected values fit cores plus two, capped at the hardware threads but not below the core
// count: 8 cores with 16 threads give 10, 4 with 5 give 5, 2 with 1 give 2. An unknown core count
// of 0 gives 4. An override of 0, or one without leading digits, falls back to that rule.
TEST(OrtThreadCount, CoreRuleAndOverride) {
  struct Case {
    int cores;
    unsigned hw;
    const char* env;
    int expected;
  };
  // A value counts by its leading digits alone, 0 when there are none: neither a space nor a sign is a digit.
  const Case cases[] = {
      {8, 16, nullptr, 10}, {6, 6, nullptr, 6}, {0, 2, nullptr, 4},
      {4, 5, nullptr, 5},   {0, 0, nullptr, 4}, {2, 1, nullptr, 2},
      {8, 16, "3", 3},      {2, 4, "3", 3},     {8, 16, "0", 10},
      {8, 16, "-2", 10},    {8, 16, "abc", 10}, {8, 16, "", 10},
      {8, 16, "12abc", 12}, {0, 2, "1", 1},     {8, 16, " 7", 10},
      {8, 16, "\t7", 10},   {8, 16, "+7", 10},  {8, 16, "7 ", 7},
      {8, 16, "3.9", 3},    {8, 16, "007", 7},  {8, 16, "99999999999999999999", INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.hw) +
                 " threads, ZP_ORT_THREADS=" + (c.env ? c.env : "(unset)"));
    EXPECT_EQ(intraOpThreadCount(c.cores, c.hw, c.env), c.expected);
  }
}

TEST(ProviderPrefEnv, AcceptedValuesOrFallback) {
  // The fallback "fb" is not itself an accepted value, so getting it back proves the variable was
  // rejected.
  const char* name = "ZP_TEST_PROVIDER_PREF";
  struct Case {
    const char* value;  // null: unset
    const char* expected;
  };
  const Case cases[] = {
      {"CPU", "cpu"}, {"cpu", "cpu"},  {"Dml", "dml"}, {"AUTO", "auto"}, {"gpu", "fb"},
      {"", "fb"},     {nullptr, "fb"}, {" cpu", "fb"}, {"cpu ", "fb"},   {"directml", "fb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv(name, c.value, 1);
    } else {
      ::unsetenv(name);
    }
    EXPECT_EQ(providerPrefEnv(name, "fb"), c.expected);
  }
  ::unsetenv(name);
}

// A sysfs-like CPU tree in a temporary folder.
class FakeCpuTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrent runs out of each other's folders.
    root = std::filesystem::temp_directory_path() / ("zp_cpu_tree_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path p = root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void cpu(int n, int package, int core) {
    write("cpu" + std::to_string(n) + "/topology/physical_package_id", std::to_string(package) + "\n");
    write("cpu" + std::to_string(n) + "/topology/core_id", std::to_string(core) + "\n");
  }

  std::filesystem::path root;
};

TEST_F(FakeCpuTree, CountsDistinctPackageCorePairsOfOnlineCpus) {
  // Two packages with two cores of two threads each; cpu 7 is offline, cpu 6 has no topology.
  write("online", "0-5\n");
  // Cpus 0 and 1 share pair (0,0), 3 and 4 share (1,0), while 2 and 5 stand alone, which makes
  // four cores.
  cpu(0, 0, 0);
  cpu(1, 0, 0);
  cpu(2, 0, 1);
  cpu(3, 1, 0);
  cpu(4, 1, 0);
  cpu(5, 1, 1);
  cpu(7, 1, 7);
  EXPECT_EQ(physicalCoreCount(root.string()), 4);

  write("online", "0,2-3,5\n");
  EXPECT_EQ(physicalCoreCount(root.string()), 4);
  write("online", "0-1\n");
  EXPECT_EQ(physicalCoreCount(root.string()), 1);
  write("online", "6\n");
  EXPECT_EQ(physicalCoreCount(root.string()), 0);
}

TEST_F(FakeCpuTree, UnreadableTreeGivesZero) {
  EXPECT_EQ(physicalCoreCount(root.string()), 0);
  write("online", "garbage\n");
  EXPECT_EQ(physicalCoreCount(root.string()), 0);
  EXPECT_EQ(physicalCoreCount((root / "missing").string()), 0);
}

TEST(PhysicalCoreCount, ThisMachineHasAtLeastOneCore) {
  if (!std::filesystem::exists("/sys/devices/system/cpu/online")) GTEST_SKIP() << "no sysfs";
  const int cores = physicalCoreCount();
  EXPECT_GE(cores, 1);
  // hardware_concurrency may return 0 when unknown, so the bound is at least 1.
  EXPECT_LE(static_cast<unsigned>(cores), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
