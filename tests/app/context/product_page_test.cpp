// The product's packed page against src/.
#include <gtest/gtest.h>

#include "app/context/page_folder_check.h"
#include "context/app_context.h"

TEST(PackedProductPage, EveryFileOfTheFolderIsPackedAndDecodesToItsBytes) {
  zptest::expectPageMatchesFolder(zp::context::packedPage(), ZP_PAGE_SOURCE_DIR);
}

// On failure the streamed text is whatever the builder put into error, so the log shows its reason
// and not just a false value.
TEST(PackedProductPage, BuildsTheApplicationContext) {
  zp::context::AppContext context;
  std::string error;
  EXPECT_TRUE(zp::context::buildAppContextOnThread(zp::context::packedPage(), context, error)) << error;
}
