# Builds the web page's emscripten configuration (cmake -P, from the native build's orla_web_site target):
# configures WASM_DIR from SOURCE_DIR with EMCMAKE when it has not been configured yet, then builds it.
# Inputs: EMCMAKE, SOURCE_DIR, WASM_DIR, GENERATOR, NODE_PATH, JOBS.
set(ENV{NODE_PATH} "${NODE_PATH}")
# The flags the environment holds are the native compiler's (a Debian package build exports its hardening
# flags, -fstack-protector-strong among them, which the WebAssembly C library cannot link): the page
# builds with its own.
foreach(variable CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  unset(ENV{${variable}})
endforeach()
if(NOT EXISTS ${WASM_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WASM_DIR} -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=Release -DORLA_BUILD_TESTS=OFF -DORLA_BUILD_BENCH=OFF
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${WASM_DIR}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the web page with ${EMCMAKE} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WASM_DIR} --parallel ${JOBS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the web page failed")
endif()
