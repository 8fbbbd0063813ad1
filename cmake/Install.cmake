# Installation: the program folder under lib/vorlak, a launcher on the PATH, the desktop
# entry, the icon at every size, the AppStream metadata, the manual page, the copyright file
# and changelog; and the Debian package.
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

# The package's version is the one the version files give (the revision as a fourth number),
# which the updater checks it against.
set(VORLAK_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT VORLAK_REVISION EQUAL 0)
  string(APPEND VORLAK_PACKAGE_VERSION ".${VORLAK_REVISION}")
endif()
set(VORLAK_MAINTAINER "${VORLAK_COMPANY} <${VORLAK_MAIL}>")

# The manual page, the copyright file (the holder the About box names) and the changelog of a
# native package, whose entry is this version's. Compressed without a name or time in the
# header, so that the package is the same each time it is built.
execute_process(COMMAND date -u -R -d "${VORLAK_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE VORLAK_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
foreach(file vorlak.1 changelog copyright)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${file}.in ${CMAKE_BINARY_DIR}/packaging/${file}
                 @ONLY)
endforeach()
foreach(file vorlak.1 changelog)
  execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/${file}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/vorlak.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlak)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlak)
set(CPACK_PACKAGE_VERSION ${VORLAK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "${VORLAK_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${VORLAK_MAIL}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLAK_MAINTAINER}")
# A synopsis, then paragraphs of lines within 80 columns once CPack indents them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio CD player, bit-perfect and gapless")
set(CPACK_PACKAGE_DESCRIPTION [[
Vorlak is a small desktop player for audio CDs and disc images (cue sheets,
cdrdao .toc and Nero .nrg). One compact window lists the drives and images,
plays the chosen disc bit-perfect without gaps between tracks, shows the
track and the time elapsed in it, sets the master volume and shows the cover.

It shows titles and covers from MusicBrainz and the Cover Art Archive, checks
discs against AccurateRip (also from the command line), answers the desktop's
media controls, hides behind a tray icon and speaks French, English, German
and Spanish.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The executables are stripped in the package only; the build keeps its debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils opens web pages and hands the updater's package to the installer; every desktop
# has it, and requiring it would bring a terminal and Perl onto a bare system.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comic-neue, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORLAK_PRODUCT_PAGE}")
include(CPack)
