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
set(TRAVO_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
function(travo_add_test name)
  if(NOT TRAVO_TESTS OR TRAVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} travo_testsupport GTest::gmock GTest::gtest_main)
  travo_warnings(${name})
  # Tests never touch the real user's files: every per-user folder points
  # into the build tree, and Qt needs no display.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS ${ARG_LABEL}
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${TRAVO_TEST_HOME};XDG_CONFIG_HOME=${TRAVO_TEST_HOME}/config;XDG_STATE_HOME=${TRAVO_TEST_HOME}/state;XDG_DATA_HOME=${TRAVO_TEST_HOME}/data;XDG_CACHE_HOME=${TRAVO_TEST_HOME}/cache;XDG_RUNTIME_DIR=${TRAVO_TEST_HOME}/run")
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
  add_executable(${name} ${ARG_SOURCES})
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
