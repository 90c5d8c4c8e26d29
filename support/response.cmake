# Response analysis for the front ends (the response command, the Python package, the web page): a host of
# the public interface only, linked against the shared library.
add_library(orla_response STATIC ${CMAKE_CURRENT_LIST_DIR}/response.cpp)
target_link_libraries(orla_response PUBLIC orla)
target_include_directories(orla_response PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
