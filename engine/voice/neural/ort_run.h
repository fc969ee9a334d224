#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "voice/neural/ort_session.h"

// One input tensor over memory the caller owns and keeps alive until ortRun returns; dense, row-major.
struct TensorIn {
  const void* data = nullptr;
  const int64_t* shape = nullptr;
  size_t nDims = 0;
  size_t count = 0;      // number of elements, the product of the dimensions
  int32_t elemType = 1;  // ONNX element type: 1 = float32, 7 = int64 (8 bytes each; every other type 4)
};

// Maximum number of inputs of one run.
inline constexpr size_t kOrtRunMaxInputs = 8;

// One inference: inputs[i] passed under the name session.inputNames[inputIndex[i]] (n <= 8, no copies), fetching the
// output at outputIndex. On success out holds its values and outShape its dimensions (both replaced). Fails with the
// runtime's message, or when that output is not a float32 tensor. Thread-safe on a shared session; allocates out.
bool ortRun(OrtSessionImpl& session, const TensorIn* inputs, size_t n, const std::vector<int>& inputIndex,
            int outputIndex, std::vector<float>& out, std::vector<int64_t>& outShape, std::string& err);
