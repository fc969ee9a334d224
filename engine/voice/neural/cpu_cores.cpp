/*
 * Counts physical cores by collecting the (package, core) pair of the online CPUs in a set, so two
 * hyper-threads of one core, which share a pair, count once. A CPU whose topology files cannot be
 * read is left out and the rest still count.
 */
#include "voice/neural/cpu_cores.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace {
bool readInt(const std::string& path, long& value) {
  std::ifstream file(path);
  return static_cast<bool>(file >> value);
}

// CPU list syntax of sysfs: "0-3,6,8-11".
std::set<long> parseCpuList(const std::string& text) {
  std::set<long> cpus;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    long first = 0;
    long last = 0;
    char dash = 0;
    std::stringstream range(item);
    if (!(range >> first)) continue;
    last = first;
    // A dash without a readable end drops the item, while a lone number is a range of one: "0-3,6"
    // gives 0, 1, 2, 3 and 6.
    if (range >> dash && dash == '-' && !(range >> last)) continue;
    // The 65536 limit bounds the loop when the text names a huge range.
    for (long cpu = first; cpu <= last && cpu - first < 65536; cpu++) cpus.insert(cpu);
  }
  return cpus;
}
}  // namespace

int physicalCoreCount(const std::string& cpuRoot) {
  std::ifstream onlineFile(cpuRoot + "/online");
  std::string online;
  if (!std::getline(onlineFile, online)) return 0;
  std::set<std::pair<long, long>> cores;
  for (long cpu : parseCpuList(online)) {
    const std::string topology = cpuRoot + "/cpu" + std::to_string(cpu) + "/topology/";
    long package = 0;
    long core = 0;
    if (readInt(topology + "physical_package_id", package) && readInt(topology + "core_id", core)) {
      cores.insert({package, core});
    }
  }
  return static_cast<int>(cores.size());
}
