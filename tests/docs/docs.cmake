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
        NAUTIL_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
endif()
