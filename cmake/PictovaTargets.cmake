# Helpers shared by every folder.
#
# pictova_add_gtest(<name> LABEL <label> SOURCES ... [LIBS ...] [TIMEOUT s])
#   One GoogleTest executable, registered with CTest as a single test
#   carrying the library's label. Tests run with the offscreen Qt platform and
#   PICTOVA_TEST_OUTPUT pointing at build/test-output/<name> for artefacts
#   that people look at (screenshots, frame dumps).
#
# pictova_add_bench(<name> SOURCES ... [LIBS ...])
#   One Google Benchmark executable (never run by CTest).

set(PICTOVA_TEST_OUTPUT_ROOT ${CMAKE_BINARY_DIR}/test-output)

function(pictova_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;SHARDS" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "pictova_add_gtest(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pictova_test_support GTest::gtest GTest::gtest_main)
  set(environment "QT_QPA_PLATFORM=offscreen;PICTOVA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${environment};PICTOVA_TEST_OUTPUT=${PICTOVA_TEST_OUTPUT_ROOT}/${name}")
    return()
  endif()
  # A long suite runs as gtest shards named suite.N, so a parallel ctest
  # spreads it over the cores and no one run nears its timeout.
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND ${name})
    set_tests_properties(${name}.${shard} PROPERTIES
      LABELS "${T_LABEL}"
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "${environment};PICTOVA_TEST_OUTPUT=${PICTOVA_TEST_OUTPUT_ROOT}/${name}.${shard};GTEST_SHARD_INDEX=${shard};GTEST_TOTAL_SHARDS=${T_SHARDS}")
  endforeach()
endfunction()

function(pictova_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# pictova_library_soname(<var> <library file>)
#   The run-time name (DT_SONAME) of a shared library the build found, for
#   code that loads the library the first time it needs it.
function(pictova_library_soname var library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  string(REGEX MATCH "SONAME +([^ \t\r\n]+)" match "${dump}")
  if(NOT result EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "pictova_library_soname: no SONAME in ${library}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
