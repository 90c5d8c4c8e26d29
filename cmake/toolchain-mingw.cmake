# What both Windows cross builds share; cmake/toolchain-mingw-i686.cmake and
# cmake/toolchain-mingw-x86_64.cmake set CMAKE_SYSTEM_PROCESSOR and ORLA_MINGW_PREFIX, then include this.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships two thread models; the win32 one keeps winpthread out of the DLL's imports.
find_program(CMAKE_C_COMPILER NAMES ${ORLA_MINGW_PREFIX}-gcc-win32 ${ORLA_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ORLA_MINGW_PREFIX}-g++-win32 ${ORLA_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ORLA_MINGW_PREFIX}-windres)
find_program(ORLA_MINGW_OBJDUMP NAMES ${ORLA_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ORLA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic in single and double precision, as the x86-64 build does; x87 would round differently
# (x86-64 code uses SSE2 anyway).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The compiler's own run-time libraries go into every module, so nothing but system DLLs is imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (headless: no debug chatter, a private prefix in the build tree). Debian's
# wine runs 32-bit programs with wine32 and 64-bit ones with wine64.
find_program(ORLA_WINE NAMES wine)
