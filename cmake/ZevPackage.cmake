# The Debian package (cpack -G DEB): the programs in /usr/bin, the program's
# libraries and plug-ins in /usr/lib/zevpix, the desktop entry, the icons and
# the database type. The desktop and MIME databases are refreshed by the
# triggers of desktop-file-utils and shared-mime-info, so the package needs no
# scripts of its own and removes cleanly.
set(CPACK_PACKAGE_NAME zevpix)
set(CPACK_PACKAGE_VENDOR "Zevpix for Linux")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop picture catalog that keeps pictures, drawings, notes, sounds, video clips and objects in one .BIF database file.")
set(CPACK_PACKAGE_CONTACT "Zevpix for Linux <zevpix@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies are read from the programs and libraries
# themselves (dpkg-shlibdeps); the program's own libraries are found in its
# private library folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib/zevpix)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, qt6-image-formats-plugins")
# The converters some drawing filters hand their work to.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ghostscript, libreoffice-impress-nogui | libreoffice-impress")
include(CPack)
