# Helpers shared by every folder's CMakeLists.txt.

# Warnings apply to our own code only, so they are set per target.
function(travo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# travo_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Every library is shared: classes register themselves for creation by name
# from static initialisers, which a static archive would drop when nothing
# else references their object file. The folder holding the CMakeLists.txt is
# the include root for its headers.
function(travo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY TRAVO_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  travo_warnings(${name})
endfunction()

# travo_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...])
# One GoogleTest program per call; every test case becomes a CTest test that
# carries the subsystem label, so `ctest -L data` runs one subsystem.
#
# Tests never touch the user's files. The test programs' main (platform/
# testing/TestMain.cpp) gives each process its own home, XDG and temporary
# folders under build/test-home/private before anything else runs. CTest
# itself points those variables at build/test-home/sentinel, which must still
# be empty when the run ends: anything found there was written by code that
# escaped the private folders. The check (cmake/TestIsolation.cmake) runs
# after every test through the fixture travo_isolation, and also fails when
# named-lock files were left in the shared temporary folder.
set(TRAVO_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
set(TRAVO_TEST_SENTINEL "${TRAVO_TEST_HOME}/sentinel")
set(TRAVO_TEST_ENVIRONMENT
  QT_QPA_PLATFORM=offscreen
  HOME=${TRAVO_TEST_SENTINEL}/home
  XDG_CONFIG_HOME=${TRAVO_TEST_SENTINEL}/config
  XDG_STATE_HOME=${TRAVO_TEST_SENTINEL}/state
  XDG_DATA_HOME=${TRAVO_TEST_SENTINEL}/data
  XDG_CACHE_HOME=${TRAVO_TEST_SENTINEL}/cache
  XDG_RUNTIME_DIR=${TRAVO_TEST_SENTINEL}/run
  TMPDIR=${TRAVO_TEST_SENTINEL}/tmp)
if(TRAVO_SANITIZE)
  # The leak checker's walk over the thread-local blocks of libraries loaded
  # at run time (the image plug-ins' codecs) reads a bogus range and crashes
  # the check itself; it is left to the static blocks.
  list(APPEND TRAVO_TEST_ENVIRONMENT ASAN_OPTIONS=intercept_tls_get_addr=0)
  # Leaks inside third-party libraries (named by library only) are theirs.
  list(APPEND TRAVO_TEST_ENVIRONMENT
       LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/sanitizers/lsan.supp:print_suppressions=0)
endif()
if(TRAVO_TSAN)
  # Qt and the other third-party libraries are not instrumented: what the
  # sanitizer sees of their threads is suppressed by library name only.
  list(APPEND TRAVO_TEST_ENVIRONMENT
       TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/sanitizers/tsan.supp:print_suppressions=0:second_deadlock_stack=1)
endif()
function(travo_add_test name)
  if(NOT TRAVO_TESTS OR TRAVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} travo_testsupport)
  travo_warnings(${name})
  # Parameterized tests are named by their name generators; the printed
  # parameter would otherwise be appended to the CTest name.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES
      LABELS ${ARG_LABEL}
      TIMEOUT 300
      FIXTURES_REQUIRED travo_isolation)
  # gtest_discover_tests splits a list value given in PROPERTIES into
  # separate properties, so the environment is set by a script of our own
  # that CTest reads after the discovered tests (${name}_TESTS).
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${TRAVO_TEST_ENVIRONMENT}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A test a build leaves out, listed as skipped with its reason (ctest shows
# it as not run; scripts/test prints the reason): `name` as the left-out
# tests are named, `reason` one line.
function(travo_add_skipped_test name reason)
  if(NOT TRAVO_TESTS OR TRAVO_FUZZ)
    return()
  endif()
  add_test(NAME ${name} COMMAND sh -c "echo \"Skipped: $1\"; exit 77" sh "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS skipped)
endfunction()

# Checks over the whole suite, added once where testing is enabled. The
# fixture travo_isolation empties the sentinel folders and notes the
# named-lock files in the shared temporary folder before the first test, and
# checks both after the last one.
function(travo_add_suite_checks)
  if(NOT TRAVO_TESTS OR TRAVO_FUZZ)
    return()
  endif()
  set(script "${PROJECT_SOURCE_DIR}/cmake/TestIsolation.cmake")
  set(args -D "SENTINEL=${TRAVO_TEST_SENTINEL}" -D "STATE=${TRAVO_TEST_HOME}/shared-locks.txt")
  add_test(NAME TestIsolation.Prepare COMMAND ${CMAKE_COMMAND} ${args} -D MODE=prepare -P ${script})
  add_test(NAME TestIsolation.NothingWrittenOutsideTheTestFolders
           COMMAND ${CMAKE_COMMAND} ${args} -D MODE=check -P ${script})
  set_tests_properties(TestIsolation.Prepare PROPERTIES FIXTURES_SETUP travo_isolation LABELS isolation)
  set_tests_properties(TestIsolation.NothingWrittenOutsideTheTestFolders
                       PROPERTIES FIXTURES_CLEANUP travo_isolation LABELS isolation)
  # Every test name is short and the same in every build.
  add_test(NAME TestNames.AreShortAndStable
           COMMAND ${CMAKE_COMMAND} -D "CTEST=${CMAKE_CTEST_COMMAND}" -D "BUILD=${CMAKE_BINARY_DIR}"
                   -P "${PROJECT_SOURCE_DIR}/cmake/TestNames.cmake")
endfunction()

# travo_add_fuzzer(<name> SOURCES ... LIBS ... [SEEDS <folder>] [SEED_TARGET <target>])
# A libFuzzer program, built only with -DTRAVO_FUZZ=ON; scripts/test runs
# each one briefly, starting from fuzz/corpus/<name> and from the SEEDS
# folder (made by SEED_TARGET) when given.
function(travo_add_fuzzer name)
  if(NOT TRAVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS;SEED_TARGET" "SOURCES;LIBS" ${ARGN})
  # Every target runs in private HOME, XDG and TMPDIR folders.
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/fuzz/FuzzPrivateFolders.cpp")
  # The variable table is the tests' own (platform/testing).
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/platform/testing")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  add_dependencies(travo_fuzzers ${name})
  if(ARG_SEEDS)
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz/${name}.seeds" "${ARG_SEEDS}\n")
  endif()
  if(ARG_SEED_TARGET AND TARGET ${ARG_SEED_TARGET})
    add_dependencies(${name} ${ARG_SEED_TARGET})
  endif()
endfunction()
