// The packer's output for a small fixture page: contents, lookup, policy and what the scheme answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/page_folder_check.h"
#include "context/app_context.h"
#include "context/asset_path.h"
#include "context/asset_response.h"
#include "context/media_type.h"

namespace zp::context {
// Declared by hand, so the definition must have this signature in this namespace or the test does
// not link.
const PageContext& contextFixturePage();
}

namespace {

using zp::context::contextFixturePage;

TEST(PackedFixturePage, EveryFileIsPackedAndDecodesToItsBytes) {
  // The build has to define the folder macro, which names the unpacked files to compare with.
  zptest::expectPageMatchesFolder(contextFixturePage(), ZP_CONTEXT_FIXTURE_DIR);
}

TEST(PackedFixturePage, PolicyHasSevenDirectivesAndTheScriptHashesInFileNameOrder) {
  // The whole string is compared, so the order of directives and hashes counts too. Changing one
  // byte of a hashed fixture script changes its hash and therefore this text.
  EXPECT_EQ(contextFixturePage().policy,
            "default-src 'self'; img-src 'self' data:; media-src 'self' blob:; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; font-src https://fonts.gstatic.com; "
            "script-src 'self' 'unsafe-inline' 'sha256-xvwQrLd99i7yiOr6X0JvdE+S8UUDpYqpLkvS9hpC/Xk=' "
            "'sha256-b6Y02TcF0YkKErIKEiTklwqoIWthgXqQ+QIbJHlIe4Y=' "
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' "
            "'sha256-iaWSbxmaQO02ScaQOwhnEk6eN7rrITatN7vcjzrqPwM='; "
            "connect-src 'self' ipc: http://ipc.localhost https://konto.zirpomat.app");
  const auto& page = contextFixturePage();
  ASSERT_EQ(page.scriptHashes.size(), 4u);
  // 32 hash bytes make 44 Base64 characters; with the 7 of "sha256-" and the two quotes that is
  // 53.
  for (const auto& hash : page.scriptHashes) EXPECT_EQ(hash.size(), 53u) << hash;
  // Has to stop the test on a mismatch, since the next lines read element 0.
  ASSERT_EQ(page.inlineHashes.size(), 1u);
  EXPECT_EQ(page.inlineHashes[0].page, "/index.html");
  // The index has its entry even when it contributes no inline hash.
  EXPECT_TRUE(page.inlineHashes[0].hashes.empty());
}

TEST(AssetLookup, RequestPathsNameTheirAssetOrFallBackToTheIndex) {
  struct Case {
    const char* requestPath;
    const char* answeredBy;
  };
  // Escapes are decoded before the lookup, %40 to @ and %61 to a, and a trailing slash is ignored.
  // A broken escape such as a lone % or %zz ends at the index, just like an unknown path.
  const std::vector<Case> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/nope", "/index.html"},
      {"/lib/nope.js", "/index.html"},
      {"/app.js", "/app.js"},
      {"/lib/util.js/", "/lib/util.js"},
      {"/img/pic%402x.png", "/img/pic@2x.png"},
      {"/img/pic@2x.png", "/img/pic@2x.png"},
      {"/%61pp.js", "/app.js"},
      {"/app.js%", "/index.html"},
      {"/%zzapp.js", "/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestPath);
    const auto* asset = zp::context::resolveAsset(contextFixturePage(), c.requestPath);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, c.answeredBy);
  }
}

TEST(AssetResponse, OnlyTheIndexCarriesThePolicyAndEveryAnswerHasItsMediaType) {
  struct Case {
    const char* requestPath;
    const char* mediaType;
    bool withPolicy;
  };
  // "/nope" carries the policy as well, because it is answered with the index document.
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", true},
      {"/nope", "text/html; charset=utf-8", true},
      {"/app.js", "text/javascript; charset=utf-8", false},
      {"/styles.css", "text/css; charset=utf-8", false},
      {"/img/pic%402x.png", "image/png", false},
      {"/empty.js", "text/javascript; charset=utf-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestPath);
    const auto response = zp::context::respondToPath(contextFixturePage(), c.requestPath);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->mediaType, c.mediaType);
    EXPECT_EQ(response->policy, c.withPolicy ? contextFixturePage().policy : "");
  }
  // The loop above has already asserted an answer for this path, so the optional can be read
  // directly. An empty file is answered with an empty body, not with the index.
  EXPECT_EQ(zp::context::respondToPath(contextFixturePage(), "/empty.js")->body, "");
}

TEST(MediaType, KnownExtensionsIgnoringCaseAndOctetStreamOtherwise) {
  // The extension counts only in the last path segment: "/dir.d/noext" has its dot in a folder
  // name and stays an octet stream.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/a.mp3", "audio/mpeg"},
      {"/a.WAV", "audio/wav"},
      {"/v/clip.mp4", "video/mp4"},
      {"/x.JPEG", "image/jpeg"},
      {"/x.jpg", "image/jpeg"},
      {"/x.svg", "image/svg+xml"},
      {"/x.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(zp::context::mediaTypeFor(key), type) << key;
}

TEST(AssetDecoder, RefusesStreamsThatAreCutShortCarryMoreOrDecodeToAnotherSize) {
  const auto& page = contextFixturePage();
  const auto* index = zp::context::findAsset(page, "/index.html");
  ASSERT_NE(index, nullptr);
  const auto stream = zp::context::compressedBytes(page, *index);
  // The intact stream must decode first, so that each refusal below can be put down to the one
  // change made.
  ASSERT_TRUE(zp::context::decodeBrotli(stream, index->size).has_value());
  EXPECT_FALSE(zp::context::decodeBrotli(stream.first(stream.size() - 1), index->size));
  std::vector<std::uint8_t> longer(stream.begin(), stream.end());
  longer.push_back(0);
  // The added zero follows a complete stream, so a decoder that stops at the expected size without
  // looking for leftover input would miss it.
  EXPECT_FALSE(zp::context::decodeBrotli(longer, index->size));
  // The declared size must match exactly; one byte less and one byte more are both refused.
  EXPECT_FALSE(zp::context::decodeBrotli(stream, index->size - 1));
  EXPECT_FALSE(zp::context::decodeBrotli(stream, index->size + 1));
  const std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0xff, 0x00, 0x42};
  EXPECT_FALSE(zp::context::decodeBrotli(garbage, 5));
}

TEST(AppContext, BuildsOnItsOwnThreadAndRefusesAPageWithoutIndex) {
  zp::context::AppContext context;
  std::string error;
  ASSERT_TRUE(zp::context::buildAppContextOnThread(contextFixturePage(), context, error)) << error;
  // Compares addresses: the context points at the page instead of copying it, so the page must
  // outlive the context.
  EXPECT_EQ(context.page, &contextFixturePage());
  EXPECT_EQ(context.window.width, 1180);
  EXPECT_EQ(context.window.minHeight, 600);
  EXPECT_FALSE(context.window.decorations);

  const auto& fixture = contextFixturePage();
  // Keeps just the first asset and passes everything else on unchanged, so the lost assets are the
  // only difference from the valid page.
  const zp::context::PageContext withoutIndex{fixture.blob,         fixture.assets.first(1), fixture.scriptHashes,
                                              fixture.inlineHashes, fixture.policy,          fixture.accountOrigin};
  // Guards the setup: if the index came first in the fixture, the cut page would still hold it and
  // the refusal below would test nothing.
  ASSERT_NE(withoutIndex.assets[0].key, "/index.html");
  EXPECT_FALSE(zp::context::buildAppContextOnThread(withoutIndex, context, error));
  EXPECT_EQ(error, "Anwendungskontext fehlerhaft: die Seite hat keine /index.html");
}

}  // namespace
