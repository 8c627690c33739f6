# Installation:
#
#   cmake --install build --prefix /usr/local
#       bin/nautil, share/man/man1/nautil.1.gz and share/doc/nautil/copyright
#
# The Debian package (debian/rules, make deb) installs the same through
# dh_auto_install; debhelper adds the changelog and strips the program.

# The manual page is compressed as Debian wants it: gzip -9n, which keeps
# neither the file's name nor its time, so that the same text always gives
# the same bytes.
find_program(NAUTIL_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/nautil.1.gz
    COMMAND ${NAUTIL_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/nautil.1 > ${PROJECT_BINARY_DIR}/nautil.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/nautil.1
    VERBATIM)
add_custom_target(nautil_compressed_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/nautil.1.gz)

install(TARGETS nautil RUNTIME DESTINATION bin)
# A stripped program loses its .comment and .note sections too, as dh_strip
# does for Debian's packages (cmake --install --strip).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/nautil\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(FILES ${PROJECT_BINARY_DIR}/nautil.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION share/doc/nautil)
