# The Debian package (cpack -G DEB, through scripts/deb.sh): the install rules' files under
# /usr, the dependencies worked out from the binaries, the copyright and changelog Debian's
# policy asks for, the manual pages compressed.
set(CPACK_PACKAGE_NAME viscboard)
set(CPACK_PACKAGE_VENDOR "The viscboard developers")
set(CPACK_PACKAGE_CONTACT "The viscboard developers <viscboard@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status board of a kinematic-viscosity analyser")
set(CPACK_PACKAGE_DESCRIPTION
    "Once a second the board takes over the results file that the analyser
writes on its share, records every result in the lab database through its
stored procedures (ODBC, or an embedded SQLite lab database), runs the lab's
automatic QC and shows the outcome on twelve position lights. The tools
viscboard-labdb and viscboard-sim keep an embedded lab database and simulate
the analyser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/viscboard/viscboard")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded at run time, so not found by the binaries' links: SQLite and libsodium for the
# embedded lab database and its sign-in, Qt's X11 platform plugin; the chime through
# libcanberra where it is installed (tests/deb_check.sh checks each library the binaries load).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, libsodium23, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra0, libasound2, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tdsodbc, odbc-postgresql")
set(CPACK_GENERATOR DEB)
include(CPack)
