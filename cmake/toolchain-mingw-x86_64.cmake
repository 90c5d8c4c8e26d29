# Cross build of the 64-bit Windows DLL (DLL_ORLA_amd64.dll) with Debian's mingw-w64 x86-64 toolchain:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORLA_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
