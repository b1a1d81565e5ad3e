# Helpers shared by every module: one library target per module directory,
# one test executable per module (each GoogleTest case a CTest test, or each
# suite for executables that pay a costly start, such as GUI tests), and
# benchmark executables that are built but never run as tests. Every test
# executable also has one CTest test labelled "whole" that runs it whole in
# one process; the default test presets leave those out and the CI runs them
# as a step of their own.

set(QEV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QevSuiteTests.cmake)

set(QEV_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

function(qev_apply_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QEV_WARNINGS}>)
endfunction()

# qev_library(NAME SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(qev_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  qev_apply_options(${name})
endfunction()

# qev_tests(NAME SOURCES ... [DEPS ...] [ENVIRONMENT ...] [LABELS ...] [PER_SUITE])
# Builds one GoogleTest executable; every test case becomes a CTest test, or
# with PER_SUITE every suite.
function(qev_tests name)
  if(NOT QEV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PER_SUITE" "WORKING_DIRECTORY" "SOURCES;DEPS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qev_test_support GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  qev_apply_options(${name})
  # Test discovery at test time keeps only the first entry of a list-valued
  # ENVIRONMENT property, so the variables are set by running the executable
  # through env(1) instead.
  set(props "")
  if(ARG_ENVIRONMENT)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ARG_ENVIRONMENT}")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(launcher "")
  if(ARG_ENVIRONMENT)
    set(launcher env ${ARG_ENVIRONMENT})
  endif()
  add_test(NAME ${name}.whole COMMAND ${launcher} $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  set(whole_labels whole ${ARG_LABELS})
  set_tests_properties(${name}.whole PROPERTIES LABELS "${whole_labels}" TIMEOUT 600)
  if(ARG_PER_SUITE)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"set(QEV_SUITE_TARGET [==[${name}]==])
set(QEV_SUITE_EXE [==[$<TARGET_FILE:${name}>]==])
set(QEV_SUITE_LAUNCHER [==[${launcher}]==])
set(QEV_SUITE_DIR [==[${ARG_WORKING_DIRECTORY}]==])
set(QEV_SUITE_TIMEOUT 240)
set(QEV_SUITE_LABELS [==[${ARG_LABELS}]==])
set(QEV_SUITE_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
include([==[${QEV_SUITE_TESTS_SCRIPT}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT 120)
endfunction()

# qev_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark executable, not a test.
function(qev_benchmark name)
  if(NOT QEV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qev_apply_options(${name})
endfunction()

# qev_module_sources(VAR): every .cpp below the calling module's src/, picked
# up by directory so that areas of a module can grow independently.
macro(qev_module_sources var)
  file(GLOB_RECURSE ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
endmacro()

# qev_area_tests(PREFIX DEPS ... [INCLUDE_TESTS_DIR]): one test executable per
# tests/<area>/ directory of the calling module, named PREFIX_<area>_tests.
function(qev_area_tests prefix)
  cmake_parse_arguments(ARG "INCLUDE_TESTS_DIR" "" "DEPS" ${ARGN})
  file(GLOB area_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(area_dir IN LISTS area_dirs)
    if(NOT IS_DIRECTORY ${area_dir})
      continue()
    endif()
    get_filename_component(area ${area_dir} NAME)
    file(GLOB area_sources CONFIGURE_DEPENDS ${area_dir}/*.cpp)
    if(NOT area_sources)
      continue()
    endif()
    qev_tests(${prefix}_${area}_tests SOURCES ${area_sources} DEPS ${ARG_DEPS})
    if(ARG_INCLUDE_TESTS_DIR AND TARGET ${prefix}_${area}_tests)
      target_include_directories(${prefix}_${area}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endif()
  endforeach()
endfunction()
