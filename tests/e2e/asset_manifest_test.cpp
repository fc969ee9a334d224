// The product's packed page holds exactly the page files it ships: a file lost from or slipped into src/ fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "context/page_context.h"

namespace {

// Every file of the page, by its table key.
const std::set<std::string> kPageManifest = {
    "/app.js",
    "/assets/brand/app-icon.jpeg",
    "/assets/brand/emblem-2.jpeg",
    "/assets/brand/emblem.jpeg",
    "/assets/brand/hero-floating-mic.jpeg",
    "/assets/brand/hero-orbiting-mic.jpeg",
    "/assets/cursors/cursor-arrow.png",
    "/assets/cursors/cursor-arrow@2x.png",
    "/assets/cursors/cursor-hand.png",
    "/assets/cursors/cursor-hand@2x.png",
    "/assets/empty/controller.png",
    "/assets/empty/ghost.png",
    "/assets/empty/launchpad.png",
    "/assets/icons/cat-anime.png",
    "/assets/icons/cat-favoriten.png",
    "/assets/icons/cat-funk-radio.png",
    "/assets/icons/cat-horror.png",
    "/assets/icons/cat-ki-stimmen.png",
    "/assets/icons/cat-klassiker.png",
    "/assets/icons/cat-labor.png",
    "/assets/icons/cat-shooter.png",
    "/assets/icons/cat-studio.png",
    "/assets/icons/cat-trending.png",
    "/assets/previews/alien.mp3",
    "/assets/previews/anime.mp3",
    "/assets/previews/chipmunk.mp3",
    "/assets/previews/cyborg.mp3",
    "/assets/previews/daemon.mp3",
    "/assets/previews/deepvoice.mp3",
    "/assets/previews/erzaehler.mp3",
    "/assets/previews/funker.mp3",
    "/assets/previews/jonas.mp3",
    "/assets/previews/lena.mp3",
    "/assets/previews/mia.mp3",
    "/assets/previews/mls_11927.mp3",
    "/assets/previews/mls_12415.mp3",
    "/assets/previews/mls_2946.mp3",
    "/assets/previews/mls_3494.mp3",
    "/assets/previews/mls_3503.mp3",
    "/assets/previews/mls_4533.mp3",
    "/assets/previews/mls_4536.mp3",
    "/assets/previews/mls_5055.mp3",
    "/assets/previews/mls_5283.mp3",
    "/assets/previews/mls_5753.mp3",
    "/assets/previews/nora.mp3",
    "/assets/previews/opa.mp3",
    "/assets/previews/roboter.mp3",
    "/assets/previews/v15_male_teens.mp3",
    "/assets/previews/v21_male_twenties.mp3",
    "/assets/previews/v24_male_thirties.mp3",
    "/assets/previews/v27_male_fourties.mp3",
    "/assets/previews/v30_male_fifties.mp3",
    "/assets/previews/yuki.mp3",
    "/assets/sounds/airhorn.jpeg",
    "/assets/sounds/airhorn.wav",
    "/assets/sounds/applaus.jpeg",
    "/assets/sounds/applaus.wav",
    "/assets/sounds/boom.jpeg",
    "/assets/sounds/boom.wav",
    "/assets/sounds/nein.jpeg",
    "/assets/sounds/nein.wav",
    "/assets/sounds/posaune.wav",
    "/assets/sounds/traurige-posaune.jpeg",
    "/assets/sounds/vine-boom.jpeg",
    "/assets/sounds/vine.wav",
    "/assets/video/onboarding-hero.mp4",
    "/assets/video/waveform-loop.mp4",
    "/assets/voices/alien.jpeg",
    "/assets/voices/anime.jpeg",
    "/assets/voices/asmr.jpeg",
    "/assets/voices/chipmunk.jpeg",
    "/assets/voices/cyborg.jpeg",
    "/assets/voices/daemon.jpeg",
    "/assets/voices/deepvoice.jpeg",
    "/assets/voices/erzaehler.jpeg",
    "/assets/voices/funker.jpeg",
    "/assets/voices/jonas.jpeg",
    "/assets/voices/lena.jpeg",
    "/assets/voices/markus.jpeg",
    "/assets/voices/max.jpeg",
    "/assets/voices/mia.jpeg",
    "/assets/voices/mls_11927.jpeg",
    "/assets/voices/mls_12415.jpeg",
    "/assets/voices/mls_2946.jpeg",
    "/assets/voices/mls_3494.jpeg",
    "/assets/voices/mls_3503.jpeg",
    "/assets/voices/mls_4533.jpeg",
    "/assets/voices/mls_4536.jpeg",
    "/assets/voices/mls_5055.jpeg",
    "/assets/voices/mls_5283.jpeg",
    "/assets/voices/mls_5753.jpeg",
    "/assets/voices/nora.jpeg",
    "/assets/voices/opa.jpeg",
    "/assets/voices/podcast-pro.jpeg",
    "/assets/voices/radio-dynamit.jpeg",
    "/assets/voices/radio.jpeg",
    "/assets/voices/roboter.jpeg",
    "/assets/voices/studio-mikro.jpeg",
    "/assets/voices/v15_male_teens.jpeg",
    "/assets/voices/v21_male_twenties.jpeg",
    "/assets/voices/v27_male_fourties.jpeg",
    "/assets/voices/v30_male_fifties.jpeg",
    "/assets/voices/yuki.jpeg",
    "/audio.js",
    "/auth.js",
    "/data.js",
    "/engine.js",
    "/errlog.js",
    "/flame.js",
    "/index.html",
    "/styles.css",
    "/titlebar.js",
    "/voices.js",
};

// Compares the packed table with the manifest in both directions, then checks two counts, because
// set comparison alone can't notice a repeated key. Adding or removing a page file means editing
// the manifest and both literal counts below.
TEST(PackedPage, HoldsExactlyTheManifestKeys) {
  // A set gives quick lookups but folds equal keys into one, so a file packed twice looks the same
  // here as a file packed once.
  std::set<std::string> packed;
  for (const auto& asset : zp::context::packedPage().assets) packed.emplace(asset.key);
  // Differences are gathered as text instead of failing on the first, so one run names every file
  // concerned.
  std::string missing, extra;
  // Each name gets a leading space as separator: if only /app.js and /auth.js were lost, this
  // would hold " /app.js /auth.js".
  for (const auto& key : kPageManifest)
    if (!packed.contains(key)) missing += " " + key;
  // The opposite direction. A renamed file shows up in both strings, its old key in missing and
  // its new key in extra.
  for (const auto& key : packed)
    if (!kPageManifest.contains(key)) extra += " " + key;
  // EXPECT rather than ASSERT, so a failure here still lets the extra names and the counts be
  // reported.
  EXPECT_EQ(missing, "") << "missing from the table";
  EXPECT_EQ(extra, "") << "not in the manifest";
  // The manifest is a set too, so a line pasted twice would vanish silently; the literal count
  // exposes it, as well as an entry deleted by accident.
  EXPECT_EQ(kPageManifest.size(), 113u);
  // Counts the table's entries, not the distinct keys. With one key packed twice, both strings
  // above stay empty while this sees 114 instead of 113.
  EXPECT_EQ(zp::context::packedPage().assets.size(), 113u) << "duplicate keys";
}

// Matching keys say nothing about content, so this looks at the recorded sizes. An empty table
// would pass, as the loop would never run; the count in the test above rules that out.
TEST(PackedPage, EveryEntryHasBytes) {
  for (const auto& asset : zp::context::packedPage().assets) {
    // The key goes into the message because the loop would otherwise not tell which entry failed.
    EXPECT_GT(asset.size, 0u) << asset.key;
    // Checked apart from the size above, since either figure could be zero while the other is not.
    // Nothing is unpacked here, so damaged data of nonzero length would go unnoticed.
    EXPECT_GT(asset.compressedSize, 0u) << asset.key;
  }
}

}  // namespace
