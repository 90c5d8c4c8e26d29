# A C11 host of the shared library through the header's C view: the same checks and audio scenarios as the
# Windows C host, compared bit for bit with what the C++ host (orla_win_reference) writes.
if(TARGET orla AND NOT CMAKE_CROSSCOMPILING)
  add_executable(orla_c_host ${CMAKE_CURRENT_LIST_DIR}/c_host.c)
  target_link_libraries(orla_c_host PRIVATE orla)
  target_include_directories(orla_c_host PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../windows)
  set_target_properties(orla_c_host PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(orla_c_host PRIVATE -Wpedantic)
  add_test(NAME c.host
    COMMAND orla_c_host --reference ${CMAKE_BINARY_DIR}/tests/windows/reference.f32
                        --output ${CMAKE_CURRENT_BINARY_DIR}/c_host.f32)
  set_tests_properties(c.host PROPERTIES FIXTURES_REQUIRED cxx_host_reference)
endif()
