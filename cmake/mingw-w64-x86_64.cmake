# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64), posix flavour. The program links neither the C++
# runtime nor winpthreads (host/CMakeLists.txt), so either flavour serves.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUNE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUNE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUNE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUNE_MINGW_TRIPLET}-windres)

# Headers and libraries come from the toolchain's sysroot only; programs run
# on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TUNE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
