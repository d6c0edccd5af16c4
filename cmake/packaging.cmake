# The Debian package, `make package`: what `cmake --install` puts under /usr, with the
# documents Debian asks of a package (copyright, changelog, manual page), made by CPack's DEB
# generator into zelnory_<version>_amd64.deb.
#
# The package preset (CMakePresets.json) builds the program for it: optimised, hardened as
# Debian builds its own packages, without the tests and without the build tree's icon folder.
include(GNUInstallDirs)

set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_out ${CMAKE_BINARY_DIR}/package-files)
set(ZELNORY_APPSTREAM_ID org.zelnory.Zelnory)
set(ZELNORY_MAINTAINER "The Zelnory developers <developers@zelnory.invalid>" CACHE STRING
    "The package's Maintainer field")

# Debian's documents are compressed with gzip -9n: the most, and no time or name inside, so
# that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
configure_file(${_linux}/zelnory.1 ${_out}/zelnory.1 @ONLY)
set(_gzipped)
foreach(_pair "${_out}/zelnory.1|${_out}/zelnory.1.gz" "${_linux}/changelog|${_out}/changelog.gz")
    string(REPLACE "|" ";" _pair "${_pair}")
    list(GET _pair 0 _from)
    list(GET _pair 1 _to)
    add_custom_command(
        OUTPUT ${_to}
        COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${_from} ${_to}
        DEPENDS ${_from}
        VERBATIM)
    list(APPEND _gzipped ${_to})
endforeach()
add_custom_target(zelnory_package_files ALL DEPENDS ${_gzipped})

install(FILES ${_out}/zelnory.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_out}/changelog.gz ${_linux}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_linux}/${ZELNORY_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelnory)
set(CPACK_PACKAGE_VENDOR "The Zelnory developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ttyd web terminal in a window of its own")
# Lines of at most 80 columns, as Debian reads them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Zelnory opens the web page of a ttyd web-terminal server in a window of its"
    "own, like a terminal program of the desktop. It starts on a page of its own"
    "with an address field; the terminal then opens in the same window. Cookies"
    "and storage are kept between runs, and a ttyd started with a login asks for"
    "it in a dialog.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELNORY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, as dpkg-shlibdeps finds them: never a list of our own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
