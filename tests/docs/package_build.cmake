# Builds the Debian package once for the package checks (tests/maintainer),
# the way make deb does, without the package's own test run:
#
#   cmake -DSOURCE_DIR=<src> -DOUTPUT=<dir> -P package_build.cmake
#
# OUTPUT then holds the .deb and the .changes, and build.log. Without
# dpkg-buildpackage or dh it holds a file "skipped" that names the package to
# install, and each check says so as its reason to skip.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
foreach(tool_package dpkg-buildpackage:dpkg-dev dh:debhelper)
    string(REPLACE ":" ";" pair ${tool_package})
    list(GET pair 0 tool)
    list(GET pair 1 package)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
        file(WRITE ${OUTPUT}/skipped "${tool} is not installed (Debian package ${package})\n")
        message("the package is not built: ${tool} is not installed")
        return()
    endif()
endforeach()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 2)
    set(cores 2)
endif()
set(ENV{DEB_BUILD_OPTIONS} "nocheck parallel=${cores}")
execute_process(COMMAND bash ${SOURCE_DIR}/packaging/build-deb ${OUTPUT}
                RESULT_VARIABLE result OUTPUT_FILE ${OUTPUT}/build.log
                ERROR_FILE ${OUTPUT}/build.log)
if(NOT result EQUAL 0)
    file(READ ${OUTPUT}/build.log log)
    message(FATAL_ERROR "packaging/build-deb failed:\n${log}")
endif()
message("the package is built in ${OUTPUT}")
