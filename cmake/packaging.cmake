# SPDX-License-Identifier: MIT
# `cmake --build <build> --target package`: on Linux the Debian package
# keyloom_VERSION_amd64.deb, in a Windows build the release folder keyloom-VERSION-win64.zip.
set(KEYLOOM_MAINTAINER "The Keyloom developers <keyloom-devel@example.org>"
    CACHE STRING "Maintainer of the packages, as Name <address>")

set(CPACK_PACKAGE_NAME keyloom)
set(CPACK_PACKAGE_VENDOR "The Keyloom developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record and replay mouse and keyboard input")
set(CPACK_PACKAGE_CONTACT ${KEYLOOM_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME keyloom-${PROJECT_VERSION}-win64)
    # Text files with the extension Windows opens them by.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/win64/README.txt.in
                   ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
    install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY DESTINATION . RENAME THIRD-PARTY.txt)
    include(CPack)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KEYLOOM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KEYLOOM_HOMEPAGE})
# The libraries come from the binary itself (dpkg-shlibdeps); the fonts are for the Korean texts
# of the window, which Qt would otherwise draw as boxes; Qt's Wayland plugin, which no binary
# links, makes the window a native one on Wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, qt6-wayland")
set(CPACK_PACKAGE_DESCRIPTION
    "Keyloom records what is done with the mouse and the keyboard anywhere on
an X11 or Wayland desktop (every pointer move, button, wheel turn and key,
with its timing) and plays it back, any number of times and faster or
slower. A recording is saved as macro.json in the folder Keyloom was started
from; F12, pressed anywhere, stops a running replay.

The window's texts are in Korean.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# On Wayland replays go through /dev/uinput: udev gives it to the user at the seat, and the
# module is loaded at boot, so that its device is there to be given.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/70-keyloom-uinput.rules
        DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/keyloom.conf DESTINATION lib/modules-load.d)
# GNOME Shell tells where the pointer is only to its extensions: Keyloom's asks it, for every
# user, once enabled.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/linux/gnome-shell/keyloom-pointer@keyloom
        DESTINATION share/gnome-shell/extensions)

# Debian's documentation files: the copyright in the machine-readable format, and the changelog
# of a native package.
include(GNUInstallDirs)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/keyloom)
execute_process(COMMAND date -u -R -d "${KEYLOOM_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE KEYLOOM_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${KEYLOOM_GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(keyloom_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/THIRD-PARTY
        DESTINATION ${_doc})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in
               ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${_doc})

include(CPack)
