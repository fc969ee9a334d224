# ONNX Runtime as the imported target `onnxruntime`, from the folder that scripts/setup.sh fills.
set(ZP_ORT_DIR "${PROJECT_SOURCE_DIR}/third_party/onnxruntime" CACHE PATH "ONNX Runtime folder (lib/ and include/)")
set(ZP_ORT_VERSION 1.29.0)
set(_zp_ort_lib "${ZP_ORT_DIR}/lib/libonnxruntime.so.${ZP_ORT_VERSION}")
set(_zp_ort_header "${ZP_ORT_DIR}/include/onnxruntime_c_api.h")

# The programs load the library by its SONAME, so that link must be there as well.
if(NOT EXISTS "${_zp_ort_lib}" OR NOT EXISTS "${ZP_ORT_DIR}/lib/libonnxruntime.so.1" OR NOT EXISTS "${_zp_ort_header}")
  message(FATAL_ERROR
    "ONNX Runtime ${ZP_ORT_VERSION} fehlt in ${ZP_ORT_DIR} (erwartet: lib/libonnxruntime.so.${ZP_ORT_VERSION}, "
    "lib/libonnxruntime.so.1 und include/onnxruntime_c_api.h). Bitte zuerst scripts/setup.sh ausführen.")
endif()

add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_zp_ort_lib}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${ZP_ORT_DIR}/include")

# Build tree: CMake puts the library's folder into each program's run path by itself. Installed layout: the library
# sits in lib/ beside bin/, or beside the program.
list(APPEND CMAKE_INSTALL_RPATH "$ORIGIN/../lib" "$ORIGIN")
install(FILES "${_zp_ort_lib}" "${ZP_ORT_DIR}/lib/libonnxruntime.so.1" DESTINATION lib)
