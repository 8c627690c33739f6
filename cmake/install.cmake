# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local
#       bin/nautil, share/man/man1/nautil.1.gz, lib/nautil/tov_*.o,
#       share/doc/nautil/copyright and changelog.Debian.gz
#   cpack -G DEB --config build/CPackConfig.cmake
#       nautil_<version>_<arch>.deb with the same files under /usr, the
#       program stripped, and postinst and postrm for /etc/shells

# The manual page and the changelog are compressed as Debian wants them:
# gzip -9n, which keeps neither the file's name nor its time, so that the
# same text always gives the same bytes.
find_program(NAUTIL_GZIP gzip REQUIRED)
set(NAUTIL_COMPRESSED)
foreach(text ${PROJECT_SOURCE_DIR}/nautil.1 ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian)
    get_filename_component(name ${text} NAME)
    add_custom_command(
        OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
        COMMAND ${NAUTIL_GZIP} -9n -c ${text} > ${PROJECT_BINARY_DIR}/${name}.gz
        DEPENDS ${text}
        VERBATIM)
    list(APPEND NAUTIL_COMPRESSED ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(nautil_compressed_docs ALL DEPENDS ${NAUTIL_COMPRESSED})

install(TARGETS nautil RUNTIME DESTINATION bin)
# A stripped program loses its .comment and .note sections too, as dh_strip
# does for Debian's packages. cpack (CPACK_STRIP_FILES) and
# cmake --install --strip both ask for stripping through CMAKE_INSTALL_DO_STRIP.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/nautil\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(FILES ${PROJECT_BINARY_DIR}/nautil.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${PROJECT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION share/doc/nautil)
# The object modules are delivered as they are built, for linking into other
# programs; nautil itself does not use them.
foreach(module ${NAUTIL_MODULES})
    install(FILES ${PROJECT_BINARY_DIR}/${module}.o DESTINATION lib/nautil)
endforeach()

set(CPACK_PACKAGE_NAME nautil)
set(CPACK_PACKAGE_VENDOR "nautil developers")
set(CPACK_PACKAGE_CONTACT "nautil developers <nautil@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small interactive command interpreter")
set(CPACK_PACKAGE_DESCRIPTION
    "nautil reads command lines with GNU Readline, takes out their redirections\n"
    "(<, <<, > and >>), expands $ references and runs each line as a pipeline\n"
    "of external programs found through PATH. The package also holds three\n"
    "relocatable object modules of its support library in /usr/lib/nautil.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/" "/\\\\.cache/")

# Only the program is stripped: the object modules are delivered for
# linking, and keep their symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "nautil developers <nautil@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION shells)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# postinst and postrm add the program to /etc/shells and take it out again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
                                       ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies are read off the program when dpkg-shlibdeps (dpkg-dev) is
# there; without it they are stated by hand.
find_program(NAUTIL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NAUTIL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libreadline8")
endif()

include(CPack)
