# Installs this build into a fresh prefix, then builds examples/c-host against it as the README says, with
# its CMake project and with its Makefile through pkg-config, and runs both programs without
# LD_LIBRARY_PATH: each must find the installed liborla by its RUNPATH and render what it is fed.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DEXAMPLE=<examples/c-host> -DGENERATOR=... -DC_COMPILER=...
#         -DSANITIZE=... -DPKG_CONFIG=... -DMAKE=... -P c_host_example.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
unset(ENV{LD_LIBRARY_PATH})

# 4800 frames of 5.1 at a constant 0.186 (every byte 0x3e), which the host must turn into 4800 stereo
# frames that are not silent.
set(frames 4800)
math(EXPR bytes "${frames} * 6 * 4")
string(REPEAT ">" ${bytes} samples)
file(WRITE ${WORK_DIR}/input.f32 "${samples}")
function(check_host program)
  execute_process(COMMAND ${program} 48000 INPUT_FILE ${WORK_DIR}/input.f32 OUTPUT_FILE ${WORK_DIR}/output.f32
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} failed (${rc}): ${err}")
  endif()
  file(SIZE ${WORK_DIR}/output.f32 size)
  math(EXPR expected "${frames} * 2 * 4")
  file(READ ${WORK_DIR}/output.f32 hex HEX)
  if(NOT size EQUAL expected OR hex MATCHES "^0*$")
    message(FATAL_ERROR "${program}: ${size} bytes of output for ${frames} frames (${expected} expected), or silence")
  endif()
  message(STATUS "${program}: ${frames} frames rendered")
endfunction()

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

# The CMake project.
run(${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK_DIR}/cmake-build -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror ${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
check_host(${WORK_DIR}/cmake-build/orla-c-host)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/cmake-build --prefix ${WORK_DIR}/host-prefix)
check_host(${WORK_DIR}/host-prefix/bin/orla-c-host)

# The Makefile, through pkg-config, in a copy of the folder (make builds beside its sources).
if(NOT PKG_CONFIG OR NOT MAKE)
  message(FATAL_ERROR "pkg-config and make are needed for the Makefile build (scripts/setup.sh installs them)")
endif()
file(GLOB pcdirs ${prefix}/lib/pkgconfig ${prefix}/lib/*/pkgconfig)
list(JOIN pcdirs ":" pcpath)
set(ENV{PKG_CONFIG_PATH} "${pcpath}")
file(COPY ${EXAMPLE}/ DESTINATION ${WORK_DIR}/make-build)
run(${MAKE} -C ${WORK_DIR}/make-build PKG_CONFIG=${PKG_CONFIG} CC=${C_COMPILER} "CFLAGS=-Wall -Wextra -Werror ${flags}"
    "LDFLAGS=${flags}")
check_host(${WORK_DIR}/make-build/orla-c-host)
