# The documentation's tests: the changelog's version, and the runnable commands (the sh blocks of README.md
# and docs/*.md marked <!-- runnable -->), run in a scratch folder against this build. The commands are not
# run by sanitizer builds: there the plugins and the Python extension carry the sanitizer's run-time,
# which ffmpeg, lilv's tools and Python do not load.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The changelog's top section against the version this tree builds.
add_test(NAME docs.changelog COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/docs_test.py Changelog)
set_tests_properties(docs.changelog PROPERTIES
  ENVIRONMENT "ORLA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORLA_VERSION=${PROJECT_VERSION}")

# The commands assume the layout of a default configuration, as the README builds it (a relocatable
# orla.pc under lib/), not a system package's.
if(ORLA_BUILD_CLI AND NOT WIN32 AND NOT ORLA_SANITIZE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib"
   AND ORLA_PKGCONFIG_RELOCATABLE)
  add_test(NAME docs.commands
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/docs_test.py Commands
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(docs.commands PROPERTIES TIMEOUT 600
    ENVIRONMENT "ORLA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORLA_BUILD_DIR=${CMAKE_BINARY_DIR};ORLA_CLI_TOOL=$<TARGET_FILE:orla_cli_tool>")
endif()
