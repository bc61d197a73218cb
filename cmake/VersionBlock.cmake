# travo_add_version_block(<target> DESCRIPTION <text>)
# Gives a program its version block: the ELF section ".travo.version"
# (data/core/VersionBlock.h) with the project version, a build number and the
# build date and time, which data/core/VersionInfo.h reads back.
#
# The build number is the commit count of the source tree at configure time
# (0 outside a git checkout); the build date and time are those of the
# compilation of the generated source.
set(TRAVO_BUILD_NUMBER 0)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE _travo_commits OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _travo_git_result ERROR_QUIET)
  if(_travo_git_result EQUAL 0 AND _travo_commits MATCHES "^[0-9]+$")
    # Each version number holds 16 bits.
    math(EXPR TRAVO_BUILD_NUMBER "${_travo_commits} % 65536")
  endif()
endif()

function(travo_add_version_block target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(TRAVO_VERSION_TARGET "${target}")
  set(TRAVO_VERSION_DESCRIPTION "${ARG_DESCRIPTION}")
  set(TRAVO_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
  set(TRAVO_VERSION_MINOR ${PROJECT_VERSION_MINOR})
  set(TRAVO_VERSION_PATCH 0)
  if(PROJECT_VERSION_PATCH)
    set(TRAVO_VERSION_PATCH ${PROJECT_VERSION_PATCH})
  endif()
  set(TRAVO_VERSION_BUILD ${TRAVO_BUILD_NUMBER})
  set(TRAVO_VERSION_TEXT "${TRAVO_VERSION_MAJOR}.${TRAVO_VERSION_MINOR}.${TRAVO_VERSION_PATCH}.${TRAVO_VERSION_BUILD}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionBlock.cpp.in" "${source}" @ONLY)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/data/core")
endfunction()
