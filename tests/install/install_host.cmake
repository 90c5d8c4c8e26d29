# Installs this build into a fresh prefix, then builds and runs a small host against the installed
# package twice: through find_package(orla) and through the pkg-config file; the find_package build also
# links the support library.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/orla/orla.h include/orla/parameters.h include/orla/channel_fold.h
                  include/orla/safety_limiter.h include/orla/presets.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# The host is built with the same compilers; a sanitizer build needs the same runtime in the host.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host-build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host-build)
run(${WORK_DIR}/host-build/orla_host)
run(${WORK_DIR}/host-build/orla_support_host)
message(STATUS "find_package host passed")

if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found; the pkg-config host is skipped")
  return()
endif()
# The .pc file finds its prefix from where it is installed.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig:${prefix}/share/pkgconfig)
file(GLOB pcdirs ${prefix}/*/pkgconfig ${prefix}/lib/*/pkgconfig)
foreach(dir IN LISTS pcdirs)
  set(ENV{PKG_CONFIG_PATH} "${dir}:$ENV{PKG_CONFIG_PATH}")
endforeach()
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs orla
                RESULT_VARIABLE rc OUTPUT_VARIABLE pcflags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config cannot resolve orla: ${err}")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(sanitizeflags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 ${sanitizeflags} -c ${HOST_SOURCE}/c_header.c ${pcflags} -o ${WORK_DIR}/c_header.o)
run(${CXX_COMPILER} ${sanitizeflags} ${HOST_SOURCE}/main.cpp ${WORK_DIR}/c_header.o ${pcflags}
    -o ${WORK_DIR}/orla_host_pc)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib:$ENV{LD_LIBRARY_PATH})
file(GLOB libdirs ${prefix}/lib*)
foreach(dir IN LISTS libdirs)
  set(ENV{LD_LIBRARY_PATH} "${dir}:$ENV{LD_LIBRARY_PATH}")
endforeach()
run(${WORK_DIR}/orla_host_pc)
message(STATUS "pkg-config host passed: ${pcflags}")
