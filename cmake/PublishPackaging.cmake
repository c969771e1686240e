# The publisher's Debian package, tw-publish_<version>_<architecture>.deb, apart from the
# player's: its files are the install component "publish", which neither the player's package
# nor a plain `cmake --install` takes (`cmake --install build --component publish` installs
# them). CPack makes it with a configuration of its own, the player's with the publisher's
# values over it: `cpack --config build/CPackConfig-publish.cmake`.
set(publish_doc share/doc/tw-publish)
install(TARGETS tw-publish RUNTIME DESTINATION bin COMPONENT publish EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/share/tw-publish/nginx-site.conf
        DESTINATION share/tw-publish COMPONENT publish EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/tw-publish.copyright
        DESTINATION ${publish_doc} RENAME copyright COMPONENT publish EXCLUDE_FROM_ALL)

# The manual page and the changelog, compressed as Debian has them.
set(publish_debian ${CMAKE_CURRENT_BINARY_DIR}/debian/tw-publish)
string(TIMESTAMP publish_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${publish_debian}/changelog CONTENT
"tw-publish (${TW_VERSION}) stable; urgency=medium

  * Built from the source tree.

 -- ${TW_MAINTAINER}  ${publish_date}
")
add_custom_command(OUTPUT ${publish_debian}/changelog.gz ${publish_debian}/tw-publish.1.gz
    COMMAND gzip -9 -n -c ${publish_debian}/changelog > ${publish_debian}/changelog.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/tw-publish.1
            > ${publish_debian}/tw-publish.1.gz
    DEPENDS ${publish_debian}/changelog ${PROJECT_SOURCE_DIR}/cmake/debian/tw-publish.1
    VERBATIM)
add_custom_target(tw_publish_debian ALL
    DEPENDS ${publish_debian}/changelog.gz ${publish_debian}/tw-publish.1.gz)
install(FILES ${publish_debian}/changelog.gz DESTINATION ${publish_doc}
        COMPONENT publish EXCLUDE_FROM_ALL)
install(FILES ${publish_debian}/tw-publish.1.gz DESTINATION share/man/man1
        COMPONENT publish EXCLUDE_FROM_ALL)

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackConfig-publish.cmake @ONLY CONTENT
[=[# tw-publish's package: the player's CPack configuration with the publisher's values over it.
include("@CMAKE_BINARY_DIR@/CPackConfig.cmake")
set(CPACK_PACKAGE_NAME tw-publish)
set(CPACK_INSTALL_CMAKE_PROJECTS "@CMAKE_BINARY_DIR@;@PROJECT_NAME@;publish;/")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# gnuplot draws the usage report's plots; nginx, envsubst and a tracker make the server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nginx, gettext-base")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "opentracker, minisign")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "publisher's tool of the game-package downloader
tw-publish makes a release of a game's package for the downloader: each
file with its single-file torrent, the archive the downloader fetches and a
minisign signature bound to the product, the file and the release, then the
information file, replaced last. It signs the information file again,
removes old releases, checks a live server as the downloader fetches it,
makes key pairs, and turns the players' usage reports into a page of plots.
An nginx site template for the product server comes with it.")
]=])
