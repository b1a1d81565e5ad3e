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

# qev_library(NAME SOURCES ... [DIR dir] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# The public headers are in include/ and the private code in src/ of the
# calling module, or of its folder DIR (a second library of one module, such
# as an add-on's renderer on one toolkit).
function(qev_library name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(root ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${root}/include
    PRIVATE ${root}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  qev_apply_options(${name})
endfunction()

# qev_tests(NAME SOURCES ... [DEPS ...] [ENVIRONMENT ...] [LABELS ...] [PER_SUITE])
# Builds one GoogleTest executable; every test case becomes a CTest test, or
# with PER_SUITE every suite. Each executable carries the leak report's
# suppressions of system libraries (qev-test-support), so it passes when run
# by itself, with no environment from CTest.
function(qev_tests name)
  if(NOT QEV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PER_SUITE" "WORKING_DIRECTORY" "SOURCES;DEPS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qev_test_support qev_leak_suppressions
    GTest::gmock GTest::gtest_main)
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

# qev_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark executable, not a test,
# with the test helpers (temporary directories, child processes) at hand.
function(qev_benchmark name)
  if(NOT QEV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qev_test_support
    benchmark::benchmark benchmark::benchmark_main)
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

# Fuzz targets. A module keeps them in fuzz/: fuzz/<name>.cpp defines
# LLVMFuzzerTestOneInput, its seed inputs are in fuzz/corpus/<name>/ (or in
# the folder named by the first word of <name>, such as corpus/json/ for
# json_reader.cpp), and the inputs of past findings in fuzz/regressions/
# under the same folder name.
#
# With tests on, every target is also built with the replay driver as
# <target>_replay, and the suite replays its corpus and regression inputs.
# QEV_BUILD_FUZZ builds the targets themselves, for long runs: linked with
# the replay and random-mutation driver, or with the engine library named by
# QEV_FUZZ_ENGINE (see the README).
set(QEV_FUZZ_DRIVER ${CMAKE_CURRENT_LIST_DIR}/fuzz/driver.cpp)

# qev_fuzz_target(NAME SOURCE CORPUS_DIR [DEPS ...] [INCLUDES ...] [ENVIRONMENT ...])
function(qev_fuzz_target name source corpus_dir)
  cmake_parse_arguments(ARG "" "" "DEPS;INCLUDES;ENVIRONMENT" ${ARGN})
  get_filename_component(corpus_name ${corpus_dir} NAME)
  get_filename_component(fuzz_dir ${corpus_dir} DIRECTORY)
  get_filename_component(fuzz_dir ${fuzz_dir} DIRECTORY)
  set(inputs ${corpus_dir})
  if(IS_DIRECTORY ${fuzz_dir}/regressions/${corpus_name})
    list(APPEND inputs ${fuzz_dir}/regressions/${corpus_name})
  endif()
  set(variants "")
  if(QEV_BUILD_TESTS)
    list(APPEND variants ${name}_replay)
  endif()
  if(QEV_BUILD_FUZZ)
    list(APPEND variants ${name})
  endif()
  foreach(target IN LISTS variants)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} qev_leak_suppressions)
    target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
    qev_apply_options(${target})
    if(target STREQUAL name AND QEV_FUZZ_ENGINE)
      target_link_libraries(${target} PRIVATE ${QEV_FUZZ_ENGINE})
    else()
      target_sources(${target} PRIVATE ${QEV_FUZZ_DRIVER})
    endif()
  endforeach()
  if(QEV_BUILD_TESTS)
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${inputs})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 LABELS fuzz)
    if(ARG_ENVIRONMENT)
      set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  endif()
endfunction()

# qev_module_fuzz_targets(MODULE_DIR): one target per fuzz/*.cpp of a module
# directory, named <library>_fuzz_<name> and linked with the module's
# library; the module's src/ and tests/ folders are on its include path.
function(qev_module_fuzz_targets module_dir)
  set(dir ${CMAKE_SOURCE_DIR}/${module_dir})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
  get_filename_component(module ${module_dir} NAME)
  string(REPLACE "-" "_" library ${module})
  if(NOT sources OR NOT TARGET ${library})
    return()
  endif()
  set(includes "")
  foreach(sub src tests)
    if(IS_DIRECTORY ${dir}/${sub})
      list(APPEND includes ${dir}/${sub})
    endif()
  endforeach()
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    set(corpus ${dir}/fuzz/corpus/${stem})
    if(NOT IS_DIRECTORY ${corpus})
      string(REGEX REPLACE "_.*" "" first_word ${stem})
      set(corpus ${dir}/fuzz/corpus/${first_word})
    endif()
    qev_fuzz_target(${library}_fuzz_${stem} ${source} ${corpus}
      DEPS ${library} INCLUDES ${includes})
  endforeach()
endfunction()
