# The documentation's runnable commands (README.md and docs/*.md, the sh blocks marked <!-- runnable -->),
# run in a scratch folder against this build. Not in sanitizer builds: there the plugins and the Python
# extension carry the sanitizer's run-time, which ffmpeg, lilv's tools and Python do not load.
if(ORLA_BUILD_CLI AND NOT WIN32 AND NOT ORLA_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME docs.commands
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/docs_test.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(docs.commands PROPERTIES TIMEOUT 600
    ENVIRONMENT "ORLA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORLA_BUILD_DIR=${CMAKE_BINARY_DIR};ORLA_CLI_TOOL=$<TARGET_FILE:orla_cli_tool>")
endif()
