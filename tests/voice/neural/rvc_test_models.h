#pragma once

// The stand-in models of the neural voice tests (made by tools/make_stand_in_models.py; not real voices) and small
// helpers around them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/scoped_env.h"

namespace rvctest {

inline const std::string kModels = ZP_STAND_IN_MODEL_DIR;

// A folder holding "hubert_v2.onnx" and "rmvpe.onnx".
inline std::string baseDir(const char* name) {
  return kModels + "/" + name;
}
inline std::string voicePath(const char* name) {
  return kModels + "/voices/" + name + ".onnx";
}

// Pitch in Hz of pitch bin b: 20 cents per bin from 1997.3794 cents, 10 Hz at 0 cents.
inline double binHz(double b) {
  return 10.0 * std::pow(2.0, (20.0 * b + 1997.3794) / 1200.0);
}

// The pitch of the stand-in pitch model "base": its salience peaks at bin 160 in every frame.
inline const double kFixedHz = binHz(160);

using zptest::ScopedEnv;

// Occurrences of `needle` in `text`.
inline size_t countOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

}  // namespace rvctest
