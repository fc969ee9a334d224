#pragma once
// A fresh folder of the tests' own under the system's temporary folder.
#include <string>

namespace zptest {

// Makes a new empty folder, removed with everything in it (even where a test took its permissions away) with the
// object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace zptest
