/*
 * Makes a uniquely named folder for the object's lifetime, ending the program if that fails.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zptest {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/zp-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Without the owner's rights, remove_all could not list or empty the folder.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zptest
