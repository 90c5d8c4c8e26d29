# The system tests that measure responses use the support library's response analysis (through the
# public interface, like every front end); the engine follows it on the link line for its two exports.
foreach(name rate_response_test)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE orla::support orla_static)
  endif()
endforeach()
