# cmake -DCHANGELOG=debian/changelog -DVERSION=x.y.z -P check_debian_version.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^orla \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG} does not start with an orla entry: '${first}'")
endif()
set(entry ${CMAKE_MATCH_1})
# A native package's version is the project's; a Debian revision (-N) may follow it.
string(REGEX REPLACE "-[^-]+$" "" upstream "${entry}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at ${entry}, CMakeLists.txt at ${VERSION}: add a changelog entry for ${VERSION}")
endif()
message(STATUS "debian/changelog is at ${entry}, the project at ${VERSION}")
