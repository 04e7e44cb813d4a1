# kelvor_subsystem(NAME DEPS dep...)
# Builds the static library kelvor_NAME from the *.cc files of the current
# directory (tests excluded) and, when tests are on, the test program
# NAME_tests from the *_test.cc files beside them. The library passes the
# sanitizers (kelvor_sanitizers) on to everything that links it.
function(kelvor_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(kelvor_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(kelvor_${name} INTERFACE)  # headers only, so far
    set(scope INTERFACE)
  endif()
  target_include_directories(kelvor_${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kelvor_${name} ${scope} ${ARG_DEPS} kelvor_sanitizers)
  if(KELVOR_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE kelvor_${name} ${ARG_TEST_DEPS}
                          kelvor_testsupport GTest::gtest GTest::gtest_main)
    kelvor_test_program(${name}_tests)
  endif()
endfunction()

# kelvor_test_sources(TARGET)
# TARGET, test code, is compiled a few files at a time, each group as one
# file: the headers they share are read once per group. The files of a
# target therefore give the names they keep to themselves (an anonymous
# namespace, static) names that no other file of the target uses. Its
# debugging information is line tables only, enough for the backtraces.
function(kelvor_test_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
endfunction()

# kelvor_test_program(TARGET [LONG FILTER])
# Makes TARGET, a program of GoogleTest tests, a part of the tests: it uses
# the test framework's headers as kelvor_test_headers compiled them, its
# files are compiled in groups (kelvor_test_sources), and each of its tests
# is a test of its own. The tests FILTER (a --gtest_filter pattern) names
# run for seconds: CTest starts them first, so that a long one does not
# end the run alone.
function(kelvor_test_program target)
  cmake_parse_arguments(ARG "" "LONG" "" ${ARGN})
  set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM kelvor_test_headers)
  kelvor_test_sources(${target})
  if(ARG_LONG)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_LONG}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LONG}" PROPERTIES COST 20)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
