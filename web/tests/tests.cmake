# Browser tests of the web page: headless Chromium driven by puppeteer-core loads the built site from
# Python's http.server on 127.0.0.1 and checks it against the orla command. run.sh skips a group with the
# reason (CTest's skip code 77) where emscripten, chromium, node, the npm driver or the command is missing,
# and fails instead under CI=true, where scripts/setup.sh all has installed them.
if(NOT ORLA_BUILD_WEB)
  return()
endif()
# Screenshots of the page on a desktop and on phones are kept in <build>/web/artefacts.
set(web_test_env "ORLA_WEB_SITE=${ORLA_WEB_SITE_DIR}" "ORLA_WEB_SKIP_REASON=${ORLA_WEB_SKIP_REASON}"
    "ORLA_WEB_ARTEFACTS=${CMAKE_CURRENT_BINARY_DIR}/artefacts")
if(TARGET orla_cli)
  list(APPEND web_test_env "ORLA_CLI=$<TARGET_FILE:orla_cli>")
endif()
foreach(group equality page site)
  add_test(NAME web.${group}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh ${group}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(web.${group} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 ENVIRONMENT "${web_test_env}")
endforeach()
# Live playback runs in real time: alone, so that a loaded machine does not starve the audio thread.
set_tests_properties(web.page PROPERTIES RUN_SERIAL ON)
