# A second shell binary for the allocation-failure sweep: the product's main
# and stage libraries with an allocator shim in front of nautil's own calls.
# --wrap only redirects undefined references in the objects and static
# libraries of this link, so Readline and the C library (shared libraries)
# keep the real allocator; test_reliability checks this on the built binary.
add_executable(nautil_failalloc ${PROJECT_SOURCE_DIR}/main.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/shim/fail_alloc.cpp)
nautil_product_target(nautil_failalloc)
target_link_libraries(nautil_failalloc PRIVATE tovstages ${CMAKE_DL_LIBS})
# Exported names let the shim say which function an injected failure hit.
target_link_options(nautil_failalloc PRIVATE
    -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc -rdynamic)

if(TARGET test_reliability)
    add_dependencies(test_reliability nautil_failalloc)
    target_compile_definitions(test_reliability PRIVATE
        NAUTIL_FAILALLOC_BINARY="$<TARGET_FILE:nautil_failalloc>"
        NAUTIL_OWN_ARCHIVES="$<TARGET_FILE:tovstages>:$<TARGET_FILE:tovinput>:$<TARGET_FILE:tovbuiltins>:$<TARGET_FILE:tovenv>:$<TARGET_FILE:tovutils>:$<TARGET_FILE:tovx>"
        NAUTIL_OWN_MAIN_OBJECT="$<TARGET_OBJECTS:nautil>"
        $<$<BOOL:${NAUTIL_SANITIZE}>:NAUTIL_TEST_SANITIZED=1>)
endif()
