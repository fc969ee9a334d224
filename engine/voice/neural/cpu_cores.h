#pragma once

#include <string>

// Physical cores of the machine: the distinct (package, core) pairs of the online CPUs under cpuRoot (sysfs layout:
// "online", cpuN/topology/physical_package_id and core_id). 0 when they cannot be read. Reads files; allocates.
int physicalCoreCount(const std::string& cpuRoot = "/sys/devices/system/cpu");
