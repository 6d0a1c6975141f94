# Lists a GoogleTest program's tests and writes the ctest file that registers them: one ctest test
# per suite, run by run-test-suite.sh in one process ("<Suite>.*"), and one per test
# ("<Suite>.<Test>", a process of its own) for the suites the program's folder names as SEPARATE.
# Starting a sanitized test program costs far more than most tests, so a suite pays it once.
#
# Run after each link of the program (cmake -D VARNO_SUITE_SETTINGS=<file> -P this script) and
# again by ctest when the program or the settings are newer than the ctest file. The settings file
# (written by varno_discover_test_suites in the root CMakeLists.txt) sets:
#   _program      the test program
#   _runner       run-test-suite.sh
#   _ctest_file   the ctest file to write
#   _working_dir  where the tests run
#   _separate     suites whose tests each need a process of their own
#   _long         suites known to take long: with no timings yet (a fresh build folder) ctest
#                 starts them first, so two cores don't end with one idle while they finish
# ctest reads this file with no policies set (include() gives it a policy scope of its own).
cmake_policy(VERSION 3.25)
if(VARNO_SUITE_SETTINGS)
  include("${VARNO_SUITE_SETTINGS}")
endif()

execute_process(
  COMMAND "${_program}" --gtest_list_tests
  WORKING_DIRECTORY "${_working_dir}"
  TIMEOUT 60
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _listing_errors
  RESULT_VARIABLE _listing_status)
if(NOT _listing_status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${_program} failed (${_listing_status}):\n"
                      "${_listing}${_listing_errors}")
endif()

# Only names are kept: a parameter's printed value ("  # GetParam() = ...") may hold anything.
string(REGEX REPLACE "  #[^\n]*" "" _listing "${_listing}")
string(REPLACE ";" "" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")

set(_suites)
set(_suite)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ ].*)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_tests_of_${_suite})
  elseif(_suite AND _line MATCHES "^  ([^ ]+)$")
    list(APPEND _tests_of_${_suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

# A suite's tests normally take well under a second each; a hung one still ends the run.
set(_test_timeout 300)
set(_script "")
foreach(_suite IN LISTS _suites)
  list(LENGTH _tests_of_${_suite} _count)
  # ctest starts the costliest first: the long suites, then the larger ones.
  set(_bonus 0)
  if(_suite IN_LIST _long)
    set(_bonus 1000)
  endif()
  if(_suite IN_LIST _separate)
    math(EXPR _cost "${_bonus} + 1")
    foreach(_test IN LISTS _tests_of_${_suite})
      set(_name "${_suite}.${_test}")
      string(APPEND _script
             "add_test([==[${_name}]==] [==[${_program}]==] [==[--gtest_filter=${_name}]==])\n"
             "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY "
             "[==[${_working_dir}]==] TIMEOUT ${_test_timeout} COST ${_cost} "
             "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      if(_suite MATCHES "^DISABLED_" OR _test MATCHES "^DISABLED_")
        string(APPEND _script "set_tests_properties([==[${_name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
  else()
    set(_name "${_suite}.*")
    math(EXPR _cost "${_bonus} + ${_count}")
    math(EXPR _timeout "${_test_timeout} + 10 * ${_count}")
    string(APPEND _script
           "add_test([==[${_name}]==] [==[${_runner}]==] [==[${_program}]==] [==[${_suite}]==])\n"
           "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY "
           "[==[${_working_dir}]==] TIMEOUT ${_timeout} COST ${_cost} SKIP_RETURN_CODE 77)\n")
    if(_suite MATCHES "^DISABLED_")
      string(APPEND _script "set_tests_properties([==[${_name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endif()
endforeach()
file(WRITE "${_ctest_file}" "${_script}")
