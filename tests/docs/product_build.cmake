# The product builds without the test and benchmark libraries: a scratch
# build of the source tree in which CMake may not find GoogleTest nor Google
# Benchmark must still build nautil and its object modules, while building
# the tests stops and names what to install.
#
#   cmake -DSOURCE_DIR=<src> -DBINARY_DIR=<scratch> -DCXX=<compiler> -DGENERATOR=<generator>
#         -P product_build.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring without GoogleTest and Google Benchmark failed:\n${output}")
endif()
foreach(said "GoogleTest not found" "Google Benchmark not found")
    string(FIND "${output}" "${said}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the configuration does not say \"${said}\":\n${output}")
    endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the product did not build without the test libraries:\n${output}")
endif()
foreach(built nautil tov_ultoa.o tov_printn.o tov_getstr.o)
    if(NOT EXISTS ${BINARY_DIR}/${built})
        message(FATAL_ERROR "the default build made no ${built}")
    endif()
endforeach()
file(GLOB_RECURSE test_programs ${BINARY_DIR}/tests/test_* ${BINARY_DIR}/bench/bench_*)
if(test_programs)
    message(FATAL_ERROR "the default build made test programs: ${test_programs}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target nautil_checks
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" "install the Debian packages googletest and libgtest-dev" at)
if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "building the tests without GoogleTest should stop and say what to "
                        "install:\n${output}")
endif()
file(REMOVE_RECURSE ${BINARY_DIR})
message("the product builds without GoogleTest and Google Benchmark")
