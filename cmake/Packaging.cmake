# Debian package: `cpack -G DEB` in the build tree. The runtime dependencies
# are found by dpkg-shlibdeps from the libraries the executables link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessary authors")
set(CPACK_PACKAGE_CONTACT "Tessary authors <tessary@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "session log reader for the desktop")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/tessary")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The URW look-alikes of the windows' fonts (Nimbus Sans, P052 for the buttons,
# Nimbus Mono PS for the viewer); without them Qt falls back to other faces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-urw-base35)
# CPack puts the summary first and indents these lines; a blank line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessary reads the plain text logs in which another program records its
sessions. It lists one row per session with the date, start time, address
and duration, and opens the raw text of any session in a viewer. It never
writes the logs.

The package also holds tessary-sessions, which prints the same session
rows as CSV on the command line.")

include(CPack)
