# The support library's tests are found by the glob of tests/CMakeLists.txt like every *_test.cpp; they
# also link the support library. They check it against a fresh library object through the public
# interface only.
foreach(name parameter_table_test channel_fold_test safety_limiter_test presets_test response_test sample_rates_test correction_test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE orla::support)
  endif()
endforeach()
# The correction's test also checks the support library's own elementary functions (a private header).
if(TARGET correction_test)
  target_include_directories(correction_test PRIVATE ${PROJECT_SOURCE_DIR}/support)
endif()
