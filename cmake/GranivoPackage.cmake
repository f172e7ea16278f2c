# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` lays out, under
# /usr: the bundle in lib/granivo/, bin/granivo_new, the desktop entry, the icon and the AppStream
# metainfo. The package's dependencies are what dpkg-shlibdeps finds the binaries need; the
# bundle's own libraries are private to it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME granivo)
set(CPACK_PACKAGE_VENDOR "Granivo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Granivo food and agricultural goods marketplace")
# Lines of at most 80 characters, as Debian's extended descriptions are read.
set(CPACK_PACKAGE_DESCRIPTION "Buy food and agricultural goods from verified sellers: catalogue,
cart, checkout, orders, deliveries, messages and payments of the Granivo
business-to-business marketplace.")
set(CPACK_PACKAGE_CONTACT "Granivo <support@granivo.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_VERSION "${GRANIVO_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://granivo.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libqrencode is loaded when first used rather than linked, so dpkg-shlibdeps does not see it; the
# icon font is a link to the font package's file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqrencode4, fonts-material-design-icons-iconfont")
# Binaries without their symbol tables; the debug symbols are left out of the package.
set(CPACK_STRIP_FILES ON)
# The bundle's libraries are private to it (found through the runpath, not the linker's cache), yet
# CPack adds maintainer scripts calling ldconfig for any library under /usr/lib; they are taken out.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/GranivoPackageScripts.cmake")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CPACK_PACKAGING_INSTALL_PREFIX}/${GRANIVO_BUNDLE_DIR}" "${CPACK_PACKAGING_INSTALL_PREFIX}/${GRANIVO_BUNDLE_DIR}/data")
include(CPack)
