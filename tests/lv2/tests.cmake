# Tests of the orla.lv2 bundle: a dlopen host of the plugin binary, the bundle read through lilv, and the real
# hosts (lv2_validate, lv2info, lv2apply, ffmpeg's lv2 filter, a private PipeWire daemon) compared with the
# library's own rendering and with `orla render`.
if(NOT ORLA_BUILD_LV2 OR NOT EXISTS ${PROJECT_SOURCE_DIR}/lv2/CMakeLists.txt)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(ORLA_TEST_LV2 REQUIRED IMPORTED_TARGET lv2)
pkg_check_modules(ORLA_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

set(ORLA_LV2_TEST_BUNDLE ${CMAKE_BINARY_DIR}/lv2/orla.lv2)
set(ORLA_LV2_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

add_executable(lv2_block_host ${ORLA_LV2_TEST_DIR}/block_host.cpp)
target_link_libraries(lv2_block_host PRIVATE orla orla::support PkgConfig::ORLA_TEST_LV2 GTest::gtest
  GTest::gtest_main ${CMAKE_DL_LIBS})
target_include_directories(lv2_block_host PRIVATE ${PROJECT_SOURCE_DIR}/lv2)
target_compile_definitions(lv2_block_host PRIVATE ORLA_LV2_BINARY_PATH="$<TARGET_FILE:orla_lv2>")
add_dependencies(lv2_block_host orla_lv2)
orla_discover_tests(lv2_block_host TEST_PREFIX lv2. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The bundle as lilv reads it: versions, port defaults, presets.
pkg_check_modules(ORLA_TEST_LILV REQUIRED IMPORTED_TARGET lilv-0)
add_executable(lv2_lilv_bundle ${ORLA_LV2_TEST_DIR}/lilv_bundle.cpp)
target_link_libraries(lv2_lilv_bundle PRIVATE orla orla::support PkgConfig::ORLA_TEST_LILV GTest::gtest
  GTest::gtest_main)
target_include_directories(lv2_lilv_bundle PRIVATE ${PROJECT_SOURCE_DIR}/lv2)
target_compile_definitions(lv2_lilv_bundle PRIVATE ORLA_LV2_BUNDLE_PATH="${ORLA_LV2_TEST_BUNDLE}"
  ORLA_VERSION_MINOR=${PROJECT_VERSION_MINOR} ORLA_VERSION_PATCH=${PROJECT_VERSION_PATCH})
add_dependencies(lv2_lilv_bundle orla_lv2)
orla_discover_tests(lv2_lilv_bundle TEST_PREFIX lv2. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

add_executable(lv2_wav_tool ${ORLA_LV2_TEST_DIR}/wav_tool.cpp)
target_link_libraries(lv2_wav_tool PRIVATE orla orla::support PkgConfig::ORLA_TEST_SNDFILE)
target_include_directories(lv2_wav_tool PRIVATE ${PROJECT_SOURCE_DIR}/lv2)

# The real hosts are not built with the sanitizers; in a sanitizer build they load the runtime first.
set(ORLA_LV2_HOST_ENV "")
if(ORLA_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE ORLA_LV2_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND ORLA_LV2_HOST_ENV "ORLA_HOST_PRELOAD=${ORLA_LV2_ASAN_RUNTIME}")
endif()

foreach(check validate lv2apply fresh ffmpeg cli installed pipewire-refusals pipewire-headphones pipewire-speakers
    pipewire-stereo pipewire-live pipewire-broken pipewire-session players pipewire-eq)
  add_test(NAME lv2.hosts.${check}
    COMMAND bash ${ORLA_LV2_TEST_DIR}/real_hosts.sh ${check}
      ${ORLA_LV2_TEST_BUNDLE} $<TARGET_FILE:lv2_wav_tool> ${CMAKE_BINARY_DIR}/cli/orla
      ${CMAKE_CURRENT_BINARY_DIR}/lv2-hosts-${check})
  set_tests_properties(lv2.hosts.${check} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "${ORLA_LV2_HOST_ENV}")
  # A private PipeWire daemon plays in real time: on a machine busy with the rest of a parallel run it
  # misses cycles and drops audio, so these run alone.
  if(check STREQUAL "installed" OR check MATCHES "^pipewire-")
    set_tests_properties(lv2.hosts.${check} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
