# Debian package of everything installed (cpack --config build/CPackConfig.cmake, or the "package" target):
# kivosso_<version>_<arch>.deb with dependencies from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivosso)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kivoSSO developers")
set(CPACK_PACKAGE_CONTACT "The kivoSSO developers <kivosso@kivocloud.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kivocloud.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kivoSSO loads libcurl at its first transfer (http/LazyCurl.h), so dpkg-shlibdeps sees none of its symbols there:
# the version its functions need (curl_url_get and the rest), as when it was linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.63.0)")
# On Wayland desktops the window runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xwayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "single sign-on for the kivo cloud platform
kivoSSO signs you in to the kivo cloud platform through the platform's own
web sign-in page and exchanges the web session for an API token. The token
goes into a token file that the platform's other local applications read,
so one sign-in serves them all; the window follows sign-ins and sign-outs
made anywhere at once.
.
It shows the session, identity and job-server sites of the signed-in user
and holds developer commands for the platform's services.")
include(CPack)
