# `orla pipewire install|remove|status|set` (pipewire.cpp, pipewire_control.cpp): the examples of examples/pipewire/ built into the command, and
# lilv to check that their plugins load. Included by cli/CMakeLists.txt after the orla_cli target.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)

# Each example as a raw string literal; editing one re-runs the configuration.
set(ORLA_PIPEWIRE_EXAMPLES headphones speakers stereo-headphones)
set(ORLA_PIPEWIRE_EXAMPLES_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/pipewire_examples.cpp)
set(text "// Generated from examples/pipewire/ by cli/pipewire.cmake.\n#include \"pipewire.h\"\n\n")
string(APPEND text "namespace orla_cli {\n\nconst PipewireExample kPipewireExamples[] = {\n")
foreach(name IN LISTS ORLA_PIPEWIRE_EXAMPLES)
  set(example ${PROJECT_SOURCE_DIR}/examples/pipewire/orla-${name}.conf)
  file(READ ${example} body)
  string(APPEND text "    {\"${name}\", R\"orla_example(${body})orla_example\"},\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${example})
  # Also installed as they are, under <prefix>/share/orla/pipewire, to be copied by hand.
  install(FILES ${example} DESTINATION ${CMAKE_INSTALL_DATADIR}/orla/pipewire)
endforeach()
string(APPEND text "};\nconst size_t kPipewireExampleCount = sizeof(kPipewireExamples) / sizeof(kPipewireExamples[0]);\n\n")
string(APPEND text "}  // namespace orla_cli\n")
set(old "")
if(EXISTS ${ORLA_PIPEWIRE_EXAMPLES_SOURCE})
  file(READ ${ORLA_PIPEWIRE_EXAMPLES_SOURCE} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${ORLA_PIPEWIRE_EXAMPLES_SOURCE} "${text}")
endif()

# Where the bundle is: lib/lv2/orla.lv2 under the prefix (as lv2/CMakeLists.txt installs it), found from the
# installed command's folder; and, for the command in this build folder, this build's bundle.
set(ORLA_LV2_INSTALL_SUBDIR lib/lv2/orla.lv2)
file(RELATIVE_PATH ORLA_LV2_BUNDLE_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${ORLA_LV2_INSTALL_SUBDIR})
target_sources(orla_cli PRIVATE pipewire.cpp pipewire_control.cpp pipewire.h ${ORLA_PIPEWIRE_EXAMPLES_SOURCE})
target_include_directories(orla_cli PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orla_cli PRIVATE PkgConfig::LILV)
target_compile_definitions(orla_cli PRIVATE
  ORLA_LV2_INSTALL_SUBDIR="${ORLA_LV2_INSTALL_SUBDIR}"
  ORLA_LV2_BUNDLE_FROM_BINDIR="${ORLA_LV2_BUNDLE_FROM_BINDIR}"
  ORLA_CLI_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}")
if(ORLA_BUILD_LV2)
  target_compile_definitions(orla_cli PRIVATE ORLA_LV2_BUILD_BUNDLE="${PROJECT_BINARY_DIR}/lv2/orla.lv2")
endif()
