# The Windows module: DLL_ORLA_i386.dll from the 32-bit cross build, DLL_ORLA_amd64.dll from the 64-bit one
# (the architecture named as Windows names it). The engine objects, the attach handler and a .def file that
# exports the two entry points by name with ordinals 1 and 2, and nothing else.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ORLA_DLL_ARCH amd64)
else()
  set(ORLA_DLL_ARCH i386)
endif()
set(ORLA_DLL_NAME DLL_ORLA_${ORLA_DLL_ARCH})
configure_file(${CMAKE_CURRENT_LIST_DIR}/DLL_ORLA.def.in ${CMAKE_BINARY_DIR}/${ORLA_DLL_NAME}.def @ONLY)
add_library(orla SHARED $<TARGET_OBJECTS:orla_objects> ${CMAKE_CURRENT_LIST_DIR}/dllmain.cpp
                        ${CMAKE_BINARY_DIR}/${ORLA_DLL_NAME}.def)
add_library(orla::orla ALIAS orla)
set_target_properties(orla PROPERTIES
  OUTPUT_NAME ${ORLA_DLL_NAME}
  PREFIX ""
  IMPORT_PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(orla PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# Only what the .def file names is exported; the compiler's run-time libraries are linked in statically
# (the toolchain file adds -static-libgcc -static-libstdc++), so the import table lists system DLLs only.
target_link_options(orla PRIVATE -static -static-libgcc -static-libstdc++ "LINKER:--no-undefined"
                    "LINKER:--exclude-all-symbols")

install(TARGETS orla
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/orla DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
