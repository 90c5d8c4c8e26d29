# Tests of the shipped library as a host sees it: its dynamic symbol table, and an installed package
# consumed through find_package and pkg-config by a separately built host.
if(TARGET orla AND NOT CMAKE_CROSSCOMPILING)
  find_program(ORLA_NM NAMES ${CMAKE_NM} nm)
  if(ORLA_NM)
    add_test(NAME install.exported_symbols
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:orla> -DNM=${ORLA_NM}
                     -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
  endif()

  find_program(ORLA_PKG_CONFIG NAMES pkg-config)
  add_test(NAME install.package_host
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-test
                   -DHOST_SOURCE=${CMAKE_CURRENT_LIST_DIR}/host
                   -DGENERATOR=${CMAKE_GENERATOR}
                   -DC_COMPILER=${CMAKE_C_COMPILER}
                   -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                   -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
                   -DSANITIZE=${ORLA_SANITIZE}
                   -DPKG_CONFIG=${ORLA_PKG_CONFIG}
                   -P ${CMAKE_CURRENT_LIST_DIR}/install_host.cmake)
  # Installs into its own directory and builds a project there: keep it apart from parallel tests.
  set_tests_properties(install.package_host PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)

  # examples/c-host, built against an installed prefix as the README says: CMake and pkg-config (with the
  # relocatable orla.pc; a system package's names its fixed prefix).
  find_program(ORLA_MAKE NAMES make)
  if(ORLA_PKGCONFIG_RELOCATABLE)
    add_test(NAME install.c_host_example
             COMMAND ${CMAKE_COMMAND}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/c-host-example
                     -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/c-host
                     -DGENERATOR=${CMAKE_GENERATOR}
                     -DC_COMPILER=${CMAKE_C_COMPILER}
                     -DSANITIZE=${ORLA_SANITIZE}
                     -DPKG_CONFIG=${ORLA_PKG_CONFIG}
                     -DMAKE=${ORLA_MAKE}
                     -P ${CMAKE_CURRENT_LIST_DIR}/c_host_example.cmake)
    set_tests_properties(install.c_host_example PROPERTIES TIMEOUT 300)
  endif()
endif()
