# Run by CTest before it runs the tests of one GoogleTest executable: lists
# the executable's suites and registers one CTest test per suite, so that a
# process serves every case of its suite. The listing is cached beside the
# executable and made again when the executable is newer.
#
# Set by the including file: QEV_SUITE_TARGET, QEV_SUITE_EXE,
# QEV_SUITE_LAUNCHER (a command list put before the executable, may be empty),
# QEV_SUITE_DIR (working directory), QEV_SUITE_TIMEOUT, QEV_SUITE_LABELS and
# QEV_SUITE_FILE (the cached registrations).

if(NOT EXISTS "${QEV_SUITE_EXE}")
  add_test("${QEV_SUITE_TARGET}_NOT_BUILT" "${QEV_SUITE_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${QEV_SUITE_FILE}" OR "${QEV_SUITE_EXE}" IS_NEWER_THAN "${QEV_SUITE_FILE}")
  execute_process(
    COMMAND ${QEV_SUITE_LAUNCHER} "${QEV_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QEV_SUITE_DIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the suites of ${QEV_SUITE_EXE} failed (${result}):\n${listing}")
  endif()
  set(launcher "")
  foreach(word IN LISTS QEV_SUITE_LAUNCHER)
    string(APPEND launcher " [==[${word}]==]")
  endforeach()
  set(registrations "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite.",
    # perhaps followed by a type comment); case lines are indented.
    if(NOT line MATCHES "^([^ #][^ ]*)\\.")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND registrations
      "add_test([==[${suite}]==]${launcher} [==[${QEV_SUITE_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${QEV_SUITE_DIR}]==]"
      " TIMEOUT ${QEV_SUITE_TIMEOUT} LABELS [==[${QEV_SUITE_LABELS}]==])\n")
  endforeach()
  file(WRITE "${QEV_SUITE_FILE}" "${registrations}")
endif()
include("${QEV_SUITE_FILE}")
