# Installation: the program folder under lib/vorlak, a launcher on the PATH, the desktop
# entry, the icon at every size and the AppStream metadata; and the Debian package.
include(GNUInstallDirs)
set(VORLAK_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vorlak)
if(CMAKE_INSTALL_LIBDIR MATCHES "/")
  set(VORLAK_INSTALL_DIR lib/vorlak) # keep the folder out of the multiarch path
endif()

install(TARGETS vorlak updater RUNTIME DESTINATION ${VORLAK_INSTALL_DIR})
# The update files are installed as the build filled them in (online/CMakeLists.txt); the
# sample of the published version file belongs on the server, not here.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/program/ DESTINATION ${VORLAK_INSTALL_DIR}
        PATTERN ".keep" EXCLUDE PATTERN "Update.cfg" EXCLUDE PATTERN "version.txt" EXCLUDE
        PATTERN "ver-publiee.txt" EXCLUDE)
install(DIRECTORY ${CMAKE_BINARY_DIR}/generated/program/ DESTINATION ${VORLAK_INSTALL_DIR}
        PATTERN "ver-publiee.txt" EXCLUDE)

file(RELATIVE_PATH VORLAK_BIN_TO_PROGRAM /root/${CMAKE_INSTALL_BINDIR}
     /root/${VORLAK_INSTALL_DIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/vorlak.in ${CMAKE_BINARY_DIR}/packaging/vorlak
               @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/vorlak DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vorlak.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vorlak-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vorlak.xml)
configure_file(${CMAKE_SOURCE_DIR}/packaging/vorlak.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/fr.brumo_rerezazarada.vorlak.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/fr.brumo_rerezazarada.vorlak.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 128)
  install(FILES ${ASSET_DIR}/icon${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME vorlak.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlak)
# The package's version is the one the version files give (the revision as a fourth number),
# which the updater checks it against.
if(NOT VORLAK_REVISION EQUAL 0)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}.${VORLAK_REVISION}")
endif()
set(CPACK_PACKAGE_VENDOR "${VORLAK_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${VORLAK_MAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio CD player, bit-perfect and gapless")
set(CPACK_PACKAGE_DESCRIPTION
    "A small desktop audio-CD player: drives and disc images, track and time display,\n master volume, cover picture, tray icon, four languages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils opens web pages and hands the updater's package to the installer; every desktop
# has it, and requiring it would bring a terminal and Perl onto a bare system.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comic-neue, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORLAK_PRODUCT_PAGE}")
include(CPack)
