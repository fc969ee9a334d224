/*
 * Performs one inference through the C interface of ONNX Runtime. The call is checked against the
 * session's name lists first, then the caller's memory is wrapped as tensors, the model is run for
 * a single output, and that output is checked and copied out. Runtime objects sit in owning
 * pointers, so an early return releases what was created up to then.
 */
#include "voice/neural/ort_run.h"

#include <array>
#include <memory>

#include "voice/neural/ort_env.h"

namespace {
struct ValueRelease {
  void operator()(OrtValue* value) const { ortApi()->ReleaseValue(value); }
};
struct TypeInfoRelease {
  void operator()(OrtTensorTypeAndShapeInfo* info) const { ortApi()->ReleaseTensorTypeAndShapeInfo(info); }
};
using ValuePtr = std::unique_ptr<OrtValue, ValueRelease>;

bool validIndex(int index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) < size;
}
}  // namespace

bool ortRun(OrtSessionImpl& session, const TensorIn* inputs, size_t n, const std::vector<int>& inputIndex,
            int outputIndex, std::vector<float>& out, std::vector<int64_t>& outShape, std::string& err) {
  // The order matters: the size of inputIndex is established here before the loop below reads it,
  // and the loop stops at the first bad index.
  bool indicesValid = session.session != nullptr && n <= kOrtRunMaxInputs && inputIndex.size() >= n &&
                      validIndex(outputIndex, session.outputNamePtrs.size());
  for (size_t i = 0; indicesValid && i < n; i++) indicesValid = validIndex(inputIndex[i], session.inputNamePtrs.size());
  if (!indicesValid) {
    err = "Ungültiger Modellaufruf: Sitzung, Eingabe- oder Ausgabeposition fehlt";
    return false;
  }

  const OrtApi* api = ortApi();
  // Owns the tensors until the function returns, after the run has used them; values holds the
  // same pointers unowned, in the plain array form that Run takes.
  std::array<ValuePtr, kOrtRunMaxInputs> owned;
  std::array<const OrtValue*, kOrtRunMaxInputs> values{};
  std::array<const char*, kOrtRunMaxInputs> names{};
  for (size_t i = 0; i < n; i++) {
    const TensorIn& in = inputs[i];
    // Size in bytes, as the runtime expects: 100 int64 elements give 800, 100 floats give 400.
    const size_t bytes = in.count * (in.elemType == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 ? 8 : 4);
    OrtValue* value = nullptr;
    // The runtime only reads input tensors; the cast is what its C interface asks for.
    OrtStatus* status =
        api->CreateTensorWithDataAsOrtValue(cpuMemInfo(), const_cast<void*>(in.data), bytes, in.shape, in.nDims,
                                            static_cast<ONNXTensorElementDataType>(in.elemType), &value);
    if (status != nullptr) {
      err = ortStatusText(status);
      return false;
    }
    owned[i].reset(value);
    values[i] = value;
    // Borrowed from the session, which must outlive the call.
    names[i] = session.inputNamePtrs[static_cast<size_t>(inputIndex[i])];
  }

  const char* outputName = session.outputNamePtrs[static_cast<size_t>(outputIndex)];
  OrtValue* rawOutput = nullptr;
  // rawOutput goes in as null, which asks the runtime to allocate the output itself; the null run
  // options mean defaults.
  OrtStatus* status = api->Run(session.session, nullptr, names.data(), values.data(), n, &outputName, 1, &rawOutput);
  if (status != nullptr) {
    err = ortStatusText(status);
    return false;
  }
  ValuePtr output(rawOutput);

  OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
  status = api->GetTensorTypeAndShape(output.get(), &rawInfo);
  if (status != nullptr) {
    err = ortStatusText(status);
    return false;
  }
  std::unique_ptr<OrtTensorTypeAndShapeInfo, TypeInfoRelease> info(rawInfo);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  // A failed query leaves the type undefined, which the check below refuses.
  ortStatusText(api->GetTensorElementType(info.get(), &type));
  // Reading any other element type as floats would read past the end of a smaller output.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    err = "Modell-Ausgabe '" + std::string(outputName) + "' ist kein float32-Tensor (ONNX-Elementtyp " +
          std::to_string(static_cast<int>(type)) + ")";
    return false;
  }
  size_t dims = 0;
  ortStatusText(api->GetDimensionsCount(info.get(), &dims));
  // Every failure returns before this line, so out and outShape then keep their former contents.
  outShape.assign(dims, 0);
  ortStatusText(api->GetDimensions(info.get(), outShape.data(), dims));
  size_t count = 1;
  // A dimension of 0 or less makes the output empty; {1, 100, 2} gives 200, and a scalar without
  // dimensions gives 1.
  for (int64_t d : outShape) count *= d > 0 ? static_cast<size_t>(d) : 0;

  float* data = nullptr;
  ortStatusText(api->GetTensorMutableData(output.get(), reinterpret_cast<void**>(&data)));
  if (data == nullptr) count = 0;
  // Copies the values, since the tensor is released on return.
  out.assign(data, data + count);
  return true;
}
