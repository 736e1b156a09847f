# SPDX-License-Identifier: MIT
# Cross build of the Windows program on Linux with mingw-w64:
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix compilers are the ones whose libstdc++ has std::thread and std::mutex. Tests run
# through Wine (scripts/wine-run.sh), so ctest works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: with only -static-libgcc/-static-libstdc++ the programs would still need
# libwinpthread-1.dll beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# find_package(simdjson) finds the amalgamation build of cmake/win32-simdjson.
set(simdjson_DIR ${CMAKE_CURRENT_LIST_DIR}/win32-simdjson CACHE PATH "" FORCE)

# GCC 12 reports a false -Wrestrict inside libstdc++'s string concatenation when optimising
# (GCC bug 105651); it would fail warnings-as-errors builds of correct code.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
