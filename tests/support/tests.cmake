# The front-end support library's response analysis, a host of the shared library.
if(TARGET orla_response)
  add_executable(orla_response_analysis ${CMAKE_CURRENT_LIST_DIR}/response_analysis.cpp)
  target_link_libraries(orla_response_analysis PRIVATE orla_response GTest::gtest GTest::gtest_main)
  gtest_discover_tests(orla_response_analysis DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
