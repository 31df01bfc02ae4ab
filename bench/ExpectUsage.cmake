# cmake -DPROGRAM=<program> -DCASES=<set>|<set>... -P ExpectUsage.cmake
# Runs the program with each argument set (arguments separated by spaces) and fails
# unless every run prints its usage line on stderr and exits with code 2.
string(REPLACE "|" ";" cases "${CASES}")
foreach(case IN LISTS cases)
  separate_arguments(arguments UNIX_COMMAND "${case}")
  execute_process(COMMAND "${PROGRAM}" ${arguments}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error
                  TIMEOUT 30)
  if(NOT result STREQUAL "2" OR NOT error MATCHES "^usage: ")
    message(FATAL_ERROR "${PROGRAM} ${case}: exit ${result}, expected 2 and the usage line\n"
                        "stdout: ${output}\nstderr: ${error}")
  endif()
  message(STATUS "${case}: ${error}")
endforeach()
