# Checks of the documentation, the installation and the code style.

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
        NAUTIL_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
        $<$<BOOL:${NAUTIL_HARDENED}>:NAUTIL_TEST_HARDENED=1>)
endif()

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
                     LABELS docs SKIP_REGULAR_EXPRESSION "nautil-style: skipped" TIMEOUT 600)

add_test(NAME docs.build.product_without_test_libraries
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DBINARY_DIR=${PROJECT_BINARY_DIR}/product-only -DCXX=${CMAKE_CXX_COMPILER}
                 -P ${CMAKE_CURRENT_LIST_DIR}/product_build.cmake)
set_tests_properties(docs.build.product_without_test_libraries PROPERTIES
                     LABELS docs TIMEOUT 600)
