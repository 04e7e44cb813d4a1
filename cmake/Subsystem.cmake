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
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
