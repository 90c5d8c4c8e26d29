# Installs the build into a fresh prefix, then imports the package from there with PYTHONPATH alone:
# it must load the installed liborla (not the build tree's), render, and draw a picture.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPYTHON=... -DSITE=lib/python3.X/site-packages -P installed.cmake
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
foreach(installed ${SITE}/orla/__init__.py ${SITE}/orla/plot.py)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

set(check [=[
import os, sys
import numpy as np
import orla
prefix = os.path.realpath(sys.argv[1])
assert os.path.realpath(orla.__file__).startswith(prefix), orla.__file__
with open("/proc/self/maps") as maps:
    libraries = {line.split()[-1] for line in maps if "liborla" in line}
assert libraries and all(os.path.realpath(p).startswith(prefix) for p in libraries), libraries
y = orla.render(np.full((64, 6), 0.25, np.float32), 48000)
assert y.shape == (64, 2) and np.any(y != 0)
print("imported from", os.path.dirname(orla.__file__), "with", ", ".join(sorted(libraries)))
]=])
set(env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PYTHONPATH=${prefix}/${SITE} PYTHONDONTWRITEBYTECODE=1
    MPLBACKEND=Agg)
execute_process(COMMAND ${env} ${PYTHON} -c "${check}" ${prefix} WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package does not work:\n${out}${err}")
endif()
message(STATUS "${out}")

execute_process(COMMAND ${PYTHON} -c "import matplotlib" RESULT_VARIABLE no_matplotlib OUTPUT_QUIET ERROR_QUIET)
if(no_matplotlib EQUAL 0)
  execute_process(COMMAND ${env} ${PYTHON} -m orla.plot ${WORK_DIR}/headphones.png WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  file(SIZE ${WORK_DIR}/headphones.png size)
  if(NOT rc EQUAL 0 OR size LESS 10000)
    message(FATAL_ERROR "python3 -m orla.plot from the installed package failed: ${err}")
  endif()
  message(STATUS "the installed plot command drew headphones.png (${size} bytes)")
endif()
