# Fails when a CTest test name carries a parameter's printout ("# GetParam() = 40-byte object <...>"):
# every GoogleTest program is registered through orla_discover_tests (tests/CMakeLists.txt).
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P readable_names.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N RESULT_VARIABLE rc OUTPUT_VARIABLE listing
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed: ${err}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*(#|GetParam|byte object)[^\n]*" unreadable "${listing}")
if(unreadable)
  list(JOIN unreadable "\n" text)
  message(FATAL_ERROR "test names with a parameter's printout (register with orla_discover_tests):\n${text}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+:" all "${listing}")
list(LENGTH all count)
message(STATUS "${count} test names, none with a parameter's printout")
