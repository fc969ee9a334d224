# Stand-in ONNX models for tests and benchmarks, generated into the build tree (never committed).
include_guard(GLOBAL)
set(ZP_STAND_IN_MODEL_DIR "${PROJECT_BINARY_DIR}/stand_in_models" CACHE INTERNAL "Folder of the generated stand-in models")
set(_zp_stand_in_script "${PROJECT_SOURCE_DIR}/tools/make_stand_in_models.py")
# Checked here, so a machine without the generator's modules fails with a hint instead of a build step's traceback.
execute_process(COMMAND /usr/bin/python3 -c "import numpy, onnx" RESULT_VARIABLE _zp_stand_in_python
                OUTPUT_QUIET ERROR_QUIET)
if(NOT _zp_stand_in_python EQUAL 0)
  message(FATAL_ERROR
    "Die Test-Modelle brauchen /usr/bin/python3 mit python3-onnx und python3-numpy. "
    "Bitte zuerst scripts/setup.sh ausführen.")
endif()
add_custom_command(
  OUTPUT "${ZP_STAND_IN_MODEL_DIR}/stamp"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${ZP_STAND_IN_MODEL_DIR}"
  COMMAND /usr/bin/python3 "${_zp_stand_in_script}" "${ZP_STAND_IN_MODEL_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${ZP_STAND_IN_MODEL_DIR}/stamp"
  DEPENDS "${_zp_stand_in_script}"
  COMMENT "Generating stand-in ONNX models"
  VERBATIM)
add_custom_target(zp_stand_in_models ALL DEPENDS "${ZP_STAND_IN_MODEL_DIR}/stamp")
