# SPDX-License-Identifier: MIT
# Keyloom's icon, rendered at build time from the one drawing in app/icons: the hicolor PNGs for
# menus, task bars and the Qt window, and the .ico of the Windows program.
find_program(KEYLOOM_RSVG_CONVERT rsvg-convert REQUIRED)

set(KEYLOOM_ICON_SVG ${PROJECT_SOURCE_DIR}/app/icons/keyloom.svg)
# Laid out as installed, so that a keyloom run from the build finds them beside it as well.
set(KEYLOOM_ICON_DIR ${PROJECT_BINARY_DIR}/share/icons)
set(KEYLOOM_ICON_SIZES 16 32 48 64 128 256)

set(KEYLOOM_ICON_PNGS "")
foreach(size IN LISTS KEYLOOM_ICON_SIZES)
    set(_dir ${KEYLOOM_ICON_DIR}/hicolor/${size}x${size}/apps)
    add_custom_command(OUTPUT ${_dir}/keyloom.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
        COMMAND ${KEYLOOM_RSVG_CONVERT} -w ${size} -h ${size} -o ${_dir}/keyloom.png
                ${KEYLOOM_ICON_SVG}
        DEPENDS ${KEYLOOM_ICON_SVG}
        COMMENT "Rendering the ${size} px icon" VERBATIM)
    list(APPEND KEYLOOM_ICON_PNGS ${_dir}/keyloom.png)
endforeach()

set(KEYLOOM_ICON_ICO "")
if(WIN32)
    find_program(KEYLOOM_ICOTOOL icotool REQUIRED)
    set(KEYLOOM_ICON_ICO ${KEYLOOM_ICON_DIR}/keyloom.ico)
    # The sizes up to 128 px as bitmaps, which every Windows reads; 256 px as PNG, the way
    # Windows stores its own large icons.
    set(_small ${KEYLOOM_ICON_PNGS})
    list(POP_BACK _small _large)
    add_custom_command(OUTPUT ${KEYLOOM_ICON_ICO}
        COMMAND ${KEYLOOM_ICOTOOL} -c -o ${KEYLOOM_ICON_ICO} ${_small} -r ${_large}
        DEPENDS ${KEYLOOM_ICON_PNGS}
        COMMENT "Making keyloom.ico" VERBATIM)
endif()

add_custom_target(keyloom_icons DEPENDS ${KEYLOOM_ICON_PNGS} ${KEYLOOM_ICON_ICO})
