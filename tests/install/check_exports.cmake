# Fails unless the shared library defines exactly the two exported entry points in its dynamic table.
#   cmake -DLIBRARY=<liborla.so> -DNM=<nm> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; absolute symbols naming a version node carry type A.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT names)
set(expected ZelCreateTechInstance ZelDestroyTechInstance)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} defines [${names}], expected exactly [${expected}]\n${listing}")
endif()
message(STATUS "exports: ${names}")
