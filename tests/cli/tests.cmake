# Integration tests of the orla command: a Python driver (standard library only) runs the built program on
# files that cli_tool generates, and cli_tool renders the same samples through the public interface to
# compare. The command is only built natively with ORLA_BUILD_CLI.
if(ORLA_BUILD_CLI AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORLA_CLI_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  add_executable(orla_cli_tool ${CMAKE_CURRENT_LIST_DIR}/cli_tool.cpp)
  target_link_libraries(orla_cli_tool PRIVATE orla PkgConfig::ORLA_CLI_TEST_SNDFILE)

  set(ORLA_CLI_GROUPS
    cli_test:Render cli_test:ChannelMaps cli_test:Errors cli_test:SizeLimit cli_test:Interrupt cli_test:Progress
    cli_test:Commands cli_test:Latency
    safety_test:Streams safety_test:InputStreams safety_test:Lengths safety_test:NonFinite safety_test:Replacing
    safety_test:Signals safety_test:FullDisk
    safety_test:Seams safety_test:BatchFolders safety_test:Spooling
    usage_test:Batches usage_test:Json usage_test:Normalize usage_test:SevenOne usage_test:Limit
    usage_test:Presets usage_test:Settings usage_test:Conventions
    eq_test:Correction
    film_test:Remux film_test:Layouts film_test:Tracks film_test:Failures)
  foreach(entry IN LISTS ORLA_CLI_GROUPS)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 script)
    list(GET parts 1 group)
    add_test(NAME cli.${group}
      COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/${script}.py ${group}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(cli.${group} PROPERTIES TIMEOUT 120
      ENVIRONMENT "ORLA_CLI=$<TARGET_FILE:orla_cli>;ORLA_CLI_TOOL=$<TARGET_FILE:orla_cli_tool>;ORLA_BUILD_DIR=${CMAKE_BINARY_DIR};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
  endforeach()

  # Unit tests of the command's own pieces.
  file(GLOB ORLA_CLI_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src IN LISTS ORLA_CLI_UNIT_TESTS)
    get_filename_component(name ${src} NAME_WE)
    add_executable(cli_${name} ${src})
    target_link_libraries(cli_${name} PRIVATE orla_cli_core GTest::gtest GTest::gtest_main)
    orla_discover_tests(cli_${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX cli. PROPERTIES TIMEOUT 120)
  endforeach()
endif()
