# The Debian package veltran: the program, the player and the companion under /usr/lib/veltran,
# which no one runs there: the program reads and writes only the folder that holds it, so
# `veltran-companion new` copies the program and the player into a program folder of the
# experimenter's. Built with CPack's DEB generator (tools/package, or cpack in a build folder).
set(VELTRAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(VELTRAN_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${VELTRAN_PACKAGE_STAGE})

# The command on the PATH is a link to the companion beside the program, where it finds what it
# copies.
file(CREATE_LINK ../lib/veltran/veltran-companion ${VELTRAN_PACKAGE_STAGE}/veltran-companion
     SYMBOLIC)
# The desktop entry's program, the same way.
file(CREATE_LINK ../lib/veltran/veltran-studies ${VELTRAN_PACKAGE_STAGE}/veltran-studies SYMBOLIC)
# Debian wants its documentation compressed, reproducibly (no name or time in the gzip header).
foreach(doc changelog veltran-companion.1 veltran.1 veltran-studies.1)
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/package/${doc}
                  OUTPUT_FILE ${VELTRAN_PACKAGE_STAGE}/${doc}.gz)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/package/changelog ${CMAKE_SOURCE_DIR}/package/veltran-companion.1
             ${CMAKE_SOURCE_DIR}/package/veltran.1 ${CMAKE_SOURCE_DIR}/package/veltran-studies.1)

install(TARGETS veltran mplay32 veltran-companion veltran-studies RUNTIME DESTINATION lib/veltran
        COMPONENT veltran)
install(FILES ${VELTRAN_PACKAGE_STAGE}/veltran-companion ${VELTRAN_PACKAGE_STAGE}/veltran-studies
        DESTINATION bin COMPONENT veltran)
install(FILES ${CMAKE_SOURCE_DIR}/package/copyright ${VELTRAN_PACKAGE_STAGE}/changelog.gz
        DESTINATION share/doc/veltran COMPONENT veltran)
install(FILES ${VELTRAN_PACKAGE_STAGE}/veltran-companion.1.gz ${VELTRAN_PACKAGE_STAGE}/veltran.1.gz
              ${VELTRAN_PACKAGE_STAGE}/veltran-studies.1.gz DESTINATION share/man/man1
        COMPONENT veltran)
# The way in from the desktop: its entry, and the icon in the theme every desktop looks in, for the
# entry and for the launchers new puts in study folders.
install(FILES ${CMAKE_SOURCE_DIR}/package/veltran.desktop DESTINATION share/applications
        COMPONENT veltran)
install(FILES ${VELTRAN_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps COMPONENT veltran)
foreach(size ${VELTRAN_ICON_SIZES})
  install(FILES ${VELTRAN_ICON_DIR}/veltran-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME veltran.png COMPONENT veltran)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltran)
set(CPACK_PACKAGE_VERSION ${VELTRAN_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Veltran developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Veltran;veltran;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Veltran developers <veltran@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cross-modal magnitude-estimation experiment for language labs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "One subject at a time rates imaginary words, seen and heard, against a
reference word by typing numbers and by drawing lines; every response is
appended to Results.txt in the program folder.

veltran-companion new makes a program folder for a study from two word
lists, with a sound spoken by espeak-ng for every word; check tells whether
a run can go through; report turns Results.txt files into tables and plots;
upgrade brings a folder's program up to the installed one. The desktop
entry starts a study folder's program or makes a new study folder.")
# The libraries the programs link (Qt 6, libsndfile) are found by dpkg-shlibdeps. The player loads
# ALSA's library, or the sound server's client library where a PulseAudio or PipeWire server runs,
# only once it knows which it plays through, so dpkg-shlibdeps cannot see them: ALSA is declared
# here, the sound server's client is recommended. Qt's platform plugins are only a recommendation
# of Qt itself, and without them the window cannot open. espeak-ng speaks the sounds of new
# folders; the ALSA plugins let ALSA's default device reach a sound server too; Qt's Wayland
# platform runs the window in a Wayland session that offers no XWayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libasound2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "espeak-ng, libpulse0, libasound2-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(${CMAKE_CURRENT_LIST_DIR}/ServerPackage.cmake)
include(CPack)
