# Installation (cmake --install BUILD [--prefix DIR]) and the Debian package
# (cpack -G DEB in the build folder). GNUInstallDirs is included by the root
# CMakeLists before the layers: the program finds out whether it runs from an
# installed place by the relative path from bin/ to its desktop entry.

# Folders made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zephrix-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/zephrix-updater.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons are drawn by tools/make_art.py (committed, as the other pictures).
foreach(px 16 32 48)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/zephrix-updater-${px}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${px}x${px}/apps
    RENAME zephrix-updater.png)
endforeach()

# The manual page and the changelog (in Debian's form, made from CHANGELOG.md),
# compressed as Debian keeps them (-n: no name or time stamp inside, so the
# same sources give the same bytes).
find_program(ZX_GZIP gzip REQUIRED)
set(zx_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${ZX_MAN_PAGE}.gz
  COMMAND ${ZX_GZIP} -9 -n -f -k ${ZX_MAN_PAGE}
  DEPENDS ${ZX_MAN_PAGE} zx_usage)
set(ZX_MAINTAINER "Seed 7d3f73cb maintainers <maintainers@users.noreply.c-seed-7d3f73cb.example>")
# The changelog's date: the configure time (or SOURCE_DATE_EPOCH's).
string(TIMESTAMP zx_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
add_custom_command(OUTPUT ${zx_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -D IN=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -D OUT=${PROJECT_BINARY_DIR}/changelog -D VERSION=${ZX_VERSION_NAME}
          -D MAINTAINER=${ZX_MAINTAINER} -D DATE=${zx_changelog_date}
          -P ${PROJECT_SOURCE_DIR}/cmake/zx_debian_changelog.cmake
  COMMAND ${ZX_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/zx_debian_changelog.cmake
  VERBATIM)
add_custom_target(zx_install_docs ALL DEPENDS ${ZX_MAN_PAGE}.gz ${zx_changelog_gz})
install(FILES ${ZX_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright ${zx_changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zephrix-updater)

# The Debian package: cpack -G DEB in the build folder makes
# zephrix-updater_<version>_<arch>.deb; dpkg-shlibdeps names the libraries.
set(ZX_HOMEPAGE "https://${ZX_MAKER_SITE}/" CACHE STRING "The package's home page")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zephrix-updater)
set(CPACK_PACKAGE_VERSION ${ZX_VERSION_NAME})
set(CPACK_PACKAGE_VENDOR "Seed 7d3f73cb maintainers")
set(CPACK_PACKAGE_CONTACT ${ZX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": the updater is no game, and Debian keeps games in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens libGL.so.1 only when the window asks for its OpenGL context, so
# dpkg-shlibdeps cannot see it; without it the window cannot open (libgl1
# brings GLX and, through it, Mesa's drivers).
set(CPACK_DEBIAN_PACKAGE_DEPENDS libgl1)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZX_HOMEPAGE})
# The folder dialog of Pick Destination, and xdg-open for web pages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, xdg-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updater for the Zephrix 9 flight simulator")
# The long description (the summary above is its first line).
set(CPACK_PACKAGE_DESCRIPTION "Brings an installed copy of the Zephrix 9 flight simulator up to the current
release: it compares the release's file list with the copy by MD5, downloads
what is missing or outdated from several mirror servers at once, unpacks it
into place and asks before it replaces a file the user changed.
.
It runs as a wizard in a window, or in a terminal with --headless.")
include(CPack)
