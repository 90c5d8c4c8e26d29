# Native reference for the Windows host check and the C host of tests/c: the shared audio scenarios through
# the shared library and the public header. The cross build runs this program (from -DORLA_NATIVE_BUILD_DIR)
# and compares the DLL's output under Wine with what it writes.
add_executable(orla_win_reference ${CMAKE_CURRENT_LIST_DIR}/win_reference.cpp)
target_link_libraries(orla_win_reference PRIVATE orla)
target_include_directories(orla_win_reference PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(orla_win_reference PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
add_test(NAME win32_native_reference
  COMMAND orla_win_reference ${CMAKE_BINARY_DIR}/tests/windows/reference.f32)
set_tests_properties(win32_native_reference PROPERTIES FIXTURES_SETUP cxx_host_reference)

# Designed coefficient sets at a table of rates, for the cross build to compare its own with.
add_executable(orla_design_dump ${CMAKE_CURRENT_LIST_DIR}/design_dump.cpp)
target_link_libraries(orla_design_dump PRIVATE orla_static)
set_target_properties(orla_design_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/windows)
