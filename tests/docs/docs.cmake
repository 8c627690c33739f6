# Checks of the documentation, the installation and the code style.

# The program is hardened by the project's flags in an optimised build, or
# by the builder's own (dpkg-buildflags in the Debian package's build).
set(NAUTIL_TEST_HARDENED ${NAUTIL_HARDENED})
if(CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE" AND CMAKE_CXX_FLAGS MATCHES "-fstack-protector"
   AND CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
    set(NAUTIL_TEST_HARDENED ON)
endif()

if(TARGET test_docs)
    # The installation checks need what is installed, and the example list is
    # read from README.md: a changed README rebuilds the test program.
    foreach(module ${NAUTIL_MODULES})
        add_dependencies(test_docs ${module}_module)
    endforeach()
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/readme_test.cpp APPEND PROPERTY
                 OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
    target_compile_definitions(test_docs PRIVATE
        NAUTIL_CMAKE_COMMAND="${CMAKE_COMMAND}"
        NAUTIL_GENERATOR="${CMAKE_GENERATOR}"
        NAUTIL_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
        NAUTIL_VERSION="${PROJECT_VERSION}"
        $<$<BOOL:${NAUTIL_TEST_HARDENED}>:NAUTIL_TEST_HARDENED=1>)
endif()

# The package checks share one package, built once per run by the fixture
# below, and the documentation's way of running tools.
if(TARGET test_maintainer)
    target_sources(test_maintainer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/command.cpp)
    target_include_directories(test_maintainer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(test_maintainer PRIVATE
        NAUTIL_CMAKE_COMMAND="${CMAKE_COMMAND}"
        NAUTIL_PACKAGE_DIR="${PROJECT_BINARY_DIR}/package-check")
endif()
add_test(NAME maintainer.package.build
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DOUTPUT=${PROJECT_BINARY_DIR}/package-check
                 -P ${CMAKE_CURRENT_LIST_DIR}/package_build.cmake)
set_tests_properties(maintainer.package.build PROPERTIES
                     LABELS maintainer FIXTURES_SETUP nautil_package TIMEOUT 900)

# Style: .clang-format and .clang-tidy over the product sources. A missing
# tool makes the test skipped rather than passed.
find_program(NAUTIL_CLANG_FORMAT NAMES clang-format clang-format-14)
find_program(NAUTIL_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
find_program(NAUTIL_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 run-clang-tidy.py)
foreach(tool NAUTIL_CLANG_FORMAT NAUTIL_CLANG_TIDY NAUTIL_RUN_CLANG_TIDY)
    if(NOT ${tool})
        set(${tool} "")
    endif()
endforeach()

add_test(NAME docs.style.clang_format
         COMMAND ${CMAKE_COMMAND} -DMODE=format -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DCLANG_FORMAT=${NAUTIL_CLANG_FORMAT}
                 -P ${CMAKE_CURRENT_LIST_DIR}/style_check.cmake)
add_test(NAME docs.style.clang_tidy
         COMMAND ${CMAKE_COMMAND} -DMODE=tidy -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DBINARY_DIR=${PROJECT_BINARY_DIR} -DCLANG_TIDY=${NAUTIL_CLANG_TIDY}
                 -DRUN_CLANG_TIDY=${NAUTIL_RUN_CLANG_TIDY}
                 -P ${CMAKE_CURRENT_LIST_DIR}/style_check.cmake)
set_tests_properties(docs.style.clang_format docs.style.clang_tidy PROPERTIES
                     LABELS maintainer SKIP_REGULAR_EXPRESSION "nautil-style: skipped" TIMEOUT 600)

add_test(NAME docs.build.product_without_test_libraries
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DBINARY_DIR=${PROJECT_BINARY_DIR}/product-only -DCXX=${CMAKE_CXX_COMPILER}
                 "-DGENERATOR=${CMAKE_GENERATOR}"
                 -P ${CMAKE_CURRENT_LIST_DIR}/product_build.cmake)
set_tests_properties(docs.build.product_without_test_libraries PROPERTIES
                     LABELS docs TIMEOUT 600)
