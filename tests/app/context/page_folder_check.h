#pragma once
// Checks a packed page against the folder it was packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "context/asset_decoder.h"
#include "context/page_context.h"

namespace zptest {

inline std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The packed keys are exactly the folder's files, sorted, and every entry decodes completely to the file's bytes
// (index.html with its account meta element set to the page's account origin).
inline void expectPageMatchesFolder(const zp::context::PageContext& page, const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert("/" + entry.path().lexically_relative(folder).generic_string());
  }
  std::set<std::string> keys;
  for (const auto& asset : page.assets) keys.insert(std::string(asset.key));
  EXPECT_EQ(keys, files);
  EXPECT_TRUE(std::is_sorted(page.assets.begin(), page.assets.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  for (const auto& asset : page.assets) {
    SCOPED_TRACE(std::string(asset.key));
    std::string expected = readFileBytes(folder / std::string(asset.key.substr(1)));
    if (asset.key == "/index.html") {
      static const std::regex kMeta(R"((<meta\s+name="zp-account-origin"\s+content=")[^"]*("))");
      expected = std::regex_replace(expected, kMeta, "$1" + std::string(page.accountOrigin) + "$2",
                                    std::regex_constants::format_first_only);
    }
    const auto decoded = zp::context::decodeBrotli(zp::context::compressedBytes(page, asset), asset.size);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == expected);
  }
}

}  // namespace zptest
