#pragma once

#include <string>

// True when something exists at path and it is not a directory (the file attribute query of the platform: stat).
// Any thread; allocates nothing.
bool existsAndNotDirectory(const std::string& path);
