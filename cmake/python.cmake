# The Python interpreter for the Python package and the Python-driven tests: the one the user names with
# -DPython3_EXECUTABLE, else the first python3 that imports numpy, searching PATH before Debian's
# /usr/bin/python3 (so a pyenv or other PATH interpreter without numpy gives way to the system one that
# python3-numpy and pybind11-dev serve).
if(NOT Python3_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
  find_program(ORLA_PATH_PYTHON3 NAMES python3 NO_CACHE)
  foreach(candidate IN ITEMS ${ORLA_PATH_PYTHON3} /usr/bin/python3)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import numpy" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(Python3_EXECUTABLE ${candidate} CACHE FILEPATH "Python interpreter of the package and the tests")
        break()
      endif()
    endif()
  endforeach()
endif()
