/*
 * Maps preset names to complete parameter records through a constant table searched from the top.
 * The list offered to clients is a separate literal, so a new preset needs a table row, a larger
 * array size and an entry in that list.
 */
#include "voice/dsp/presets.h"

#include <array>
#include <string_view>

namespace {

struct PresetRow {
  std::string_view name;
  // Filled by position: the ninth number of a row, such as 280.0f, lands in echoDelayMs.
  // Reordering the fields of DspParams would silently give the rows another meaning.
  DspParams params;
};

// Each row lists all twelve fields in the order of DspParams.
constexpr std::array<PresetRow, 15> kPresets = {{
    {"original", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"bypass", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"roboter", {1.0f, 0.0f, 35.0f, 0.85f, 500.0f, 2500.0f, 2.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.2f}},
    {"daemon", {0.72f, -3.0f, 0.0f, 0.0f, 0.0f, 900.0f, 3.0f, 0.0f, 280.0f, 0.35f, 0.22f, 1.5f}},
    {"tief", {0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 2400.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.1f, 1.3f}},
    {"chipmunk", {1.55f, 4.0f, 0.0f, 0.0f, 500.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"yuki", {1.25f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"lena", {1.12f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"funk", {1.0f, 0.0f, 0.0f, 0.0f, 450.0f, 3200.0f, 4.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.4f}},
    {"radio", {1.0f, 0.0f, 0.0f, 0.0f, 450.0f, 3200.0f, 4.0f, 0.0f, 280.0f, 0.35f, 0.0f, 1.4f}},
    {"studio", {1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.2f, 0.0f, 280.0f, 0.35f, 0.0f, 1.15f}},
    {"asmr", {1.0f, 3.0f, 0.0f, 0.0f, 300.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.18f, 1.5f}},
    {"alien", {1.3f, 3.0f, 60.0f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 280.0f, 0.35f, 0.3f, 1.0f}},
    {"cyborg", {0.9f, 0.0f, 25.0f, 0.55f, 0.0f, 3000.0f, 1.5f, 0.0f, 280.0f, 0.35f, 0.0f, 1.0f}},
    {"echo", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.45f, 300.0f, 0.4f, 0.0f, 1.0f}},
}};

}  // namespace

DspParams presetByName(const std::string& name, bool& found) {
  for (const PresetRow& row : kPresets) {
    if (row.name == name) {
      found = true;
      return row.params;
    }
  }
  // The neutral record returned here equals the "original" row, so only found tells a caller that
  // the name was unknown.
  found = false;
  return DspParams{};
}

std::string presetListJson() {
  // A name listed here without a matching row would be offered to clients but fail to load.
  return R"(["original","roboter","daemon","tief","chipmunk","yuki","lena","funk","radio","studio","asmr","alien","cyborg","echo"])";
}
