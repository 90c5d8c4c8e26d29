# The Debian packages' version is the project's: debian/changelog's latest entry must name
# project(orla VERSION ...) (debian/rules refuses to build the packages otherwise, this catches it early).
add_test(NAME packaging.debian_version
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/debian/changelog -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_debian_version.cmake)
