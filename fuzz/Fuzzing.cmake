# Included by the main build: builds the fuzz targets of fuzz/ with clang as an external project
# and runs each once over its seed corpus as a test (label "fuzz"). Without clang or its fuzzer
# runtime the program and its tests build as before and the fuzz tests are left out.
option(TAVIX_FUZZ "Build the libFuzzer targets in fuzz/ when clang and its fuzzer runtime are installed" ON)
if(NOT TAVIX_FUZZ)
  return()
endif()

set(TAVIX_FUZZ_TARGETS users_json upload_info history_info settings_info login_answer category_answer init_answer
    oss_xml oss_headers)

find_program(TAVIX_FUZZ_CLANG clang)
find_program(TAVIX_FUZZ_CLANGXX clang++)
if(TAVIX_FUZZ_CLANG AND TAVIX_FUZZ_CLANGXX)
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe.c)
  file(WRITE ${probe} "#include <stddef.h>\n#include <stdint.h>\nint LLVMFuzzerTestOneInput(const uint8_t *d, size_t n) { (void)d; (void)n; return 0; }\n")
  execute_process(COMMAND ${TAVIX_FUZZ_CLANG} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_BINARY_DIR}/fuzz-probe
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT probe_result EQUAL 0)
  message(STATUS "Fuzz targets left out: clang with libFuzzer (libclang-rt-dev) is not installed")
  return()
endif()

include(ExternalProject)
set(TAVIX_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(tavix_fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${TAVIX_FUZZ_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_C_COMPILER=${TAVIX_FUZZ_CLANG} -DCMAKE_CXX_COMPILER=${TAVIX_FUZZ_CLANGXX}
             -DCMAKE_BUILD_TYPE=Debug
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(target IN LISTS TAVIX_FUZZ_TARGETS)
  # Every seed and every kept crashing input runs once; a finding fails the test.
  add_test(NAME fuzz_${target}
           COMMAND sh -c "exec \"$0\" -runs=1 \"$1\"/*" ${TAVIX_FUZZ_BINARY_DIR}/fuzz_${target}
                   ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 120
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/fuzz/lsan.supp")
endforeach()
