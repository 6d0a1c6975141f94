# Runs the build number's rule against throw-away folders: an explicit number wins, a git
# checkout gives its commit's short hash, and a plain folder (an unpacked tarball) or one inside
# another checkout gives nothing. Run with -DBUILD_ID_MODULE=<BuildID.cmake> -DWORK_DIR=<folder>.
include(${BUILD_ID_MODULE})

# git must read no configuration of the user running the tests.
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/home/.config")
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home" "${WORK_DIR}/plain" "${WORK_DIR}/checkout/inner")

function(expect_build_id what expected explicit folder)
  varno_build_id(_id "${explicit}" "${folder}")
  if(NOT _id STREQUAL expected)
    message(SEND_ERROR "${what}: got \"${_id}\", expected \"${expected}\"")
  endif()
endfunction()

expect_build_id("a folder that is no checkout" "" "" "${WORK_DIR}/plain")
expect_build_id("an explicit number outside a checkout" "42" "42" "${WORK_DIR}/plain")

find_program(_git git)
if(NOT _git)
  message(STATUS "git is missing: the checkout cases cannot run")
  return()
endif()
set(_commit_env GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t)
execute_process(COMMAND "${_git}" init -q WORKING_DIRECTORY "${WORK_DIR}/checkout"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_commit_env} "${_git}" commit -q --allow-empty
                        -m first
                WORKING_DIRECTORY "${WORK_DIR}/checkout" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${_git}" rev-parse --short HEAD WORKING_DIRECTORY "${WORK_DIR}/checkout"
                OUTPUT_VARIABLE _hash OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

expect_build_id("a checkout" "${_hash}" "" "${WORK_DIR}/checkout")
expect_build_id("an explicit number in a checkout" "2026.1" "2026.1" "${WORK_DIR}/checkout")
expect_build_id("a folder inside another checkout" "" "" "${WORK_DIR}/checkout/inner")
