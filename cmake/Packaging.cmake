# The Debian package of the installed program (cmake --install's files under /usr), made by
# CPack: `cpack --config build/CPackConfig.cmake` in the build folder writes
# tw-download_<version>_<architecture>.deb. Its library dependencies are computed with
# dpkg-shlibdeps; the fonts that draw the window's Chinese texts and Qt's own Chinese translation
# (the message boxes' buttons, the folder chooser) are named here.
set(TW_MAINTAINER "Tarrowen downloader team <downloader@tarrowen.example>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tw-download)
set(CPACK_PACKAGE_VERSION ${TW_VERSION})
set(CPACK_PACKAGE_CONTACT ${TW_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, fonts-wqy-microhei, qt6-translations-l10n")
# The summary, then the long description (CPack indents its lines).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "game-package downloader
A small skinned desktop window that fetches one game's install package:
it checks the product server for a newer downloader and replaces itself,
reads the server's downloader-information file, downloads the package files
by BitTorrent (peers and HTTP web seeds) with progress, speed and time left,
sits in the tray, applies speed limits at once, and at the end offers to
start the installer. tw-download-headless does the same without a window.")

# What Debian asks of every package's documentation folder.
set(doc_folder share/doc/${CPACK_PACKAGE_NAME})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
file(CONFIGURE OUTPUT ${changelog} CONTENT
"${CPACK_PACKAGE_NAME} (${TW_VERSION}) stable; urgency=medium

  * Built from the source tree.

 -- ${TW_MAINTAINER}  ${changelog_date}
")
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9 -n -c ${changelog} > ${changelog_gz}
    DEPENDS ${changelog}
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc_folder})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc_folder})

include(CPack)
