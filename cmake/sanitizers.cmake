# Instrumented builds. ZP_SANITIZE names the sanitizers for every project target ("address,undefined" or "thread");
# ZP_FUZZ adds libFuzzer's coverage instrumentation and builds the fuzz targets (clang only). Both go through
# zp_warnings, which every target of the project links.
include_guard(GLOBAL)
set(ZP_SANITIZE "" CACHE STRING "Sanitizers for every project target: address,undefined or thread")
option(ZP_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZP_SANITIZE)
  # A finding ends the program, so a test that trips one fails instead of printing and passing.
  # The library's own bounds checks catch indexing past a container's size but within its capacity, which the
  # sanitizers cannot see.
  target_compile_options(zp_warnings INTERFACE -fsanitize=${ZP_SANITIZE} -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  target_link_options(zp_warnings INTERFACE -fsanitize=${ZP_SANITIZE})
  # Live tests check real-time results (pitch through a neural voice) only where the build can keep real time.
  target_compile_definitions(zp_warnings INTERFACE ZP_INSTRUMENTED=1)
endif()

if(ZP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZP_FUZZ braucht clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  target_compile_options(zp_warnings INTERFACE -fsanitize=fuzzer-no-link)
endif()
