# SPDX-License-Identifier: MIT
# Every target sees the source tree only through a folder of its own that holds links to the
# folders and files it may include ("input/key.hpp" stays the include), so a header of a layer
# it doesn't build on is not found and the include fails to build.
#
#   keyloom_include_view(TARGET SCOPE [DIRS folder...] [FILES file...])
#
# SCOPE is PUBLIC, PRIVATE or INTERFACE, as for target_include_directories. Folders and files
# are relative to the project's root.
function(keyloom_include_view target scope)
    cmake_parse_arguments(view "" "" "DIRS;FILES" ${ARGN})
    set(root ${PROJECT_BINARY_DIR}/include-views/${target})
    foreach(path IN LISTS view_DIRS view_FILES)
        get_filename_component(parent ${root}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
            message(FATAL_ERROR "include view of ${target}: no ${path}")
        endif()
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
endfunction()
