# cmake -D CTEST=<ctest> -D BUILD=<build folder> -P TestNames.cmake
# Fails when a CTest test name carries a printed parameter (bytes or an
# address that change from build to build) or is too long to read on one
# line of ctest's output. Parameterized tests get their names from the name
# generators of their INSTANTIATE_TEST_SUITE_P.
set(limit 100)
execute_process(COMMAND "${CTEST}" -N WORKING_DIRECTORY "${BUILD}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed:\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(faults "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(LENGTH "${name}" length)
  if(name MATCHES "GetParam|0x[0-9a-fA-F]|-byte object" OR length GREATER limit)
    string(APPEND faults "  ${name}\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "Test names with printed parameters or longer than ${limit} characters:\n${faults}")
endif()
