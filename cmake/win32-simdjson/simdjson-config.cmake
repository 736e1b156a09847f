# SPDX-License-Identifier: MIT
# simdjson for the Windows cross build. Debian's package has the library for Linux only, so the
# cross build compiles simdjson's own single-file amalgamation (simdjson.h + simdjson.cpp of the
# same release) into a static library. KEYLOOM_SIMDJSON_SOURCE is the folder holding both;
# scripts/win32-test.sh unpacks Debian's source package there.
set(KEYLOOM_SIMDJSON_SOURCE "${CMAKE_BINARY_DIR}/_simdjson/singleheader"
    CACHE PATH "Folder with simdjson.h and simdjson.cpp for the cross build")

if(NOT EXISTS "${KEYLOOM_SIMDJSON_SOURCE}/simdjson.cpp")
    set(simdjson_FOUND FALSE)
    set(simdjson_NOT_FOUND_MESSAGE
        "no simdjson.cpp in ${KEYLOOM_SIMDJSON_SOURCE} (scripts/win32-test.sh fetches it)")
    return()
endif()

if(NOT TARGET keyloom_simdjson)
    add_library(keyloom_simdjson STATIC "${KEYLOOM_SIMDJSON_SOURCE}/simdjson.cpp")
    target_include_directories(keyloom_simdjson SYSTEM PUBLIC "${KEYLOOM_SIMDJSON_SOURCE}")
    # Third-party code: optimised in every build type, and not held to this project's warnings.
    target_compile_options(keyloom_simdjson PRIVATE -O2 -w)
    add_library(simdjson::simdjson ALIAS keyloom_simdjson)
endif()
set(simdjson_FOUND TRUE)
set(simdjson_VERSION 3.0.1)
