# make package: a Debian package of what make install lays down, built by CPack's DEB generator.
# Included at the end of the top-level CMakeLists.txt, after every install rule.
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/Compressed.cmake)

set(MOTTEL_MAINTAINER "Ketlow <mottel@ketlow.jp>")

# Every Debian package documents its copyright and its history in its own doc folder.
set(MOTTEL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/mottel)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${MOTTEL_DOCDIR})
mottel_compressed(${PROJECT_SOURCE_DIR}/data/debian/changelog changelog)
install(FILES ${changelog} DESTINATION ${MOTTEL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mottel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ketlow)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # mottel_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOTTEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary line, then the long description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn pictures into dot pictures")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mottel redraws a photograph or an illustration as a dot picture: bright parts
get sparse dots and dark parts dense ones, in two or four flat colours or in
grey tones. The desktop program (with a Japanese user interface) opens BMP,
JPEG and PNG pictures, converts them at once with optional blur and median
filters, and saves BMP or PNG, copies the result or makes it the wallpaper.

mottel-convert makes the same pictures from the command line, byte for byte,
for single files, pipes and large batches.")
# The libraries the programs link, as dpkg-shlibdeps finds them, and what they use without
# linking: the Japanese font of the window and Qt's own texts in Japanese.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
# Opening the help page in the user's browser goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
