# Installation and the Debian package (scripts/package): the executable, a desktop entry with
# the console's icon, the systemd user unit and the manual page, under /usr. The package's
# dependencies are the Debian runtime packages of the libraries the executable links
# (dpkg-shlibdeps), plus what it loads at run time without linking it (Qt's platform plugins,
# the DejaVu fonts that stand in for Tahoma).
if(NOT TARGET vexto OR NOT VEXTO_SANITIZE STREQUAL "")
  return()
endif()

include(GNUInstallDirs)
# `cpack` builds only what the package holds (scripts/package builds `vexto` first), not the
# tests and benchmarks of the same build folder.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VEXTO_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/vexto.1.gz)
add_custom_command(OUTPUT ${VEXTO_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/vexto.1 > ${VEXTO_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/vexto.1
  VERBATIM)
add_custom_target(vexto_man_page ALL DEPENDS ${VEXTO_MAN_PAGE})

install(TARGETS vexto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/vexto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ui/images/vexto_icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps
  RENAME vexto.png)
install(FILES packaging/vexto.service DESTINATION lib/systemd/user)
install(FILES ${VEXTO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexto developers <vexto@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "playout and live-switching console")
set(CPACK_PACKAGE_DESCRIPTION
  "A playlist of video files played with transport controls, a live camera, three monitors,
switching by buttons, HTTP and a serial line, and streaming of the program to RTMP and SRT
servers. Runs as a supervised systemd user service and restores the show after a crash.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra")
include(CPack)
