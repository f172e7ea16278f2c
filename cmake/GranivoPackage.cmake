# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` lays out, under
# /usr: the bundle in lib/granivo/, bin/granivo_new, the desktop entry, the icon and the AppStream
# metainfo. The package's dependencies are what dpkg-shlibdeps finds the binaries need; the
# bundle's own libraries are private to it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME granivo)
set(CPACK_PACKAGE_VENDOR "Granivo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Granivo food and agricultural goods marketplace")
set(CPACK_PACKAGE_DESCRIPTION "Buy food and agricultural goods from verified sellers: catalogue, cart,
checkout, orders, deliveries, messages and payments of the Granivo business-to-business marketplace.")
set(CPACK_PACKAGE_CONTACT "Granivo <support@granivo.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_VERSION "${GRANIVO_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://granivo.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when first used rather than linked, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqrencode4")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CPACK_PACKAGING_INSTALL_PREFIX}/${GRANIVO_BUNDLE_DIR}" "${CPACK_PACKAGING_INSTALL_PREFIX}/${GRANIVO_BUNDLE_DIR}/data")
include(CPack)
