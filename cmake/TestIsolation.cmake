# The two ends of the CTest fixture travo_isolation (see cmake/Travo.cmake):
#   cmake -D MODE=prepare -D SENTINEL=<folder> -D STATE=<file> -P TestIsolation.cmake
#   cmake -D MODE=check   -D SENTINEL=<folder> -D STATE=<file> -P TestIsolation.cmake
# CTest points HOME, the XDG folders and TMPDIR of every test at the folders
# of SENTINEL, and the test programs move to private folders before they run
# anything, so SENTINEL must stay empty. Named-lock files land in the shared
# temporary folder only when a process runs without a runtime folder; none may
# appear there during the run. STATE keeps the lock files that were there
# before it.

set(folders home config state data cache run tmp)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(shared_locks "/tmp/travo-${uid}/locks")

function(list_shared_locks out)
  set(names "")
  if(IS_DIRECTORY "${shared_locks}")
    file(GLOB names RELATIVE "${shared_locks}" "${shared_locks}/*")
    list(SORT names)
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "prepare")
  file(REMOVE_RECURSE "${SENTINEL}")
  foreach(folder IN LISTS folders)
    file(MAKE_DIRECTORY "${SENTINEL}/${folder}")
  endforeach()
  # A runtime folder is private to its user.
  file(CHMOD "${SENTINEL}/run" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  list_shared_locks(before)
  file(WRITE "${STATE}" "${before}")
elseif(MODE STREQUAL "check")
  set(faults "")

  file(GLOB_RECURSE written LIST_DIRECTORIES true "${SENTINEL}/*")
  foreach(folder IN LISTS folders)
    list(REMOVE_ITEM written "${SENTINEL}/${folder}")
  endforeach()
  if(written)
    list(SORT written)
    list(JOIN written "\n  " shown)
    string(APPEND faults "Tests wrote outside their private folders (into the folders CTest gives them):\n  ${shown}\n")
  endif()

  if(NOT EXISTS "${STATE}")
    string(APPEND faults "${STATE} is missing: run the check together with TestIsolation.Prepare.\n")
  else()
    file(READ "${STATE}" before)
    list_shared_locks(after)
    if(before)
      list(REMOVE_ITEM after ${before})
    endif()
    if(after)
      list(JOIN after "\n  " shown)
      string(APPEND faults
        "Named-lock files appeared in the shared folder ${shared_locks} during the run "
        "(a test process ran without its private runtime folder; a test run of another "
        "build of this user at the same time may also leave them):\n  ${shown}\n")
    endif()
  endif()

  if(faults)
    message(FATAL_ERROR "${faults}")
  endif()
else()
  message(FATAL_ERROR "MODE must be prepare or check")
endif()
