# The build number the application shows after its version. An explicit one wins; otherwise a
# build from a git checkout takes the checked-out commit's short hash, read once at configure
# time (no network, and a missing git or checkout is no error); otherwise it stays empty and the
# About pane shows "—".
function(varno_build_id out explicit source_dir)
  if(NOT "${explicit}" STREQUAL "")
    set(${out} "${explicit}" PARENT_SCOPE)
    return()
  endif()
  set(_id "")
  # Only the source folder's own checkout counts: a tarball unpacked inside some other repository
  # must not take that repository's commit.
  find_program(VARNO_GIT_PROGRAM git)
  if(VARNO_GIT_PROGRAM AND EXISTS "${source_dir}/.git")
    execute_process(
      COMMAND "${VARNO_GIT_PROGRAM}" rev-parse --short HEAD
      WORKING_DIRECTORY "${source_dir}"
      OUTPUT_VARIABLE _hash
      RESULT_VARIABLE _status
      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_status EQUAL 0 AND _hash MATCHES "^[0-9a-f]+$")
      set(_id "${_hash}")
    endif()
  endif()
  set(${out} "${_id}" PARENT_SCOPE)
endfunction()
