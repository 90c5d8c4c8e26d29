# Integration tests of the orla command: a Python driver (standard library only) runs the built program on
# files that cli_tool generates, and cli_tool renders the same samples through the public interface to
# compare. The command is only built natively with ORLA_BUILD_CLI.
if(ORLA_BUILD_CLI AND NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORLA_CLI_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  add_executable(orla_cli_tool ${CMAKE_CURRENT_LIST_DIR}/cli_tool.cpp)
  target_link_libraries(orla_cli_tool PRIVATE orla PkgConfig::ORLA_CLI_TEST_SNDFILE)

  foreach(group Render ChannelMaps Errors SizeLimit Interrupt Progress Commands)
    add_test(NAME cli.${group}
      COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/cli_test.py ${group}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(cli.${group} PROPERTIES TIMEOUT 120
      ENVIRONMENT "ORLA_CLI=$<TARGET_FILE:orla_cli>;ORLA_CLI_TOOL=$<TARGET_FILE:orla_cli_tool>;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
  endforeach()
endif()
