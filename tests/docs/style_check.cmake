# Style checks over the product sources: the program, its libraries and its
# object modules (the root, utils/, builtins/, libtovx/, input/ and signals/), not the tests.
#
#   cmake -DMODE=format -DSOURCE_DIR=<src> -DCLANG_FORMAT=<clang-format> -P style_check.cmake
#   cmake -DMODE=fix -DSOURCE_DIR=<src> -DCLANG_FORMAT=<clang-format> -P style_check.cmake
#   cmake -DMODE=tidy -DSOURCE_DIR=<src> -DBINARY_DIR=<build> -DCLANG_TIDY=<clang-tidy>
#         -DRUN_CLANG_TIDY=<run-clang-tidy> [-DJOBS=<n>] -P style_check.cmake
#
# format: clang-format --dry-run -Werror with .clang-format on every source
# and header; fix (make format) rewrites those same files in place and names
# the ones whose bytes changed. tidy:
# clang-tidy with .clang-tidy on every source, one process per file, in
# parallel, with the flags of <build>/compile_commands.json.
# A missing tool prints "nautil-style: skipped", which the test counts as
# skipped.

cmake_minimum_required(VERSION 3.25)

file(GLOB product_sources ${SOURCE_DIR}/*.cpp)
file(GLOB product_headers ${SOURCE_DIR}/*.hpp)
foreach(folder utils builtins libtovx input signals)
    file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND product_sources ${found})
    file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.hpp)
    list(APPEND product_headers ${found})
endforeach()
list(SORT product_sources)
list(SORT product_headers)
if(NOT product_sources)
    message(FATAL_ERROR "no product source found under ${SOURCE_DIR}")
endif()

# The files named in a tool's findings, one per line, without repeats.
function(offending_files output out)
    string(REGEX MATCHALL "(^|\n)[^\n:]+:[0-9]+:[0-9]+: (error|warning):" hits "${output}")
    set(files)
    foreach(hit ${hits})
        string(REGEX REPLACE "^\n?([^:]+):.*" "\\1" file "${hit}")
        file(RELATIVE_PATH file ${SOURCE_DIR} ${file})
        list(APPEND files ${file})
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(JOIN files "\n  " files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "format")
    if(NOT CLANG_FORMAT)
        message("nautil-style: skipped: clang-format is not installed")
        return()
    endif()
    execute_process(
        COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${product_sources} ${product_headers}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        offending_files("${output}" files)
        message("${output}")
        message(FATAL_ERROR "not formatted as .clang-format says (make format rewrites them):\n  ${files}")
    endif()
    list(LENGTH product_sources sources)
    list(LENGTH product_headers headers)
    message("clang-format: ${sources} sources and ${headers} headers formatted")
elseif(MODE STREQUAL "fix")
    if(NOT CLANG_FORMAT)
        message(FATAL_ERROR "clang-format is not installed (Debian package clang-format)")
    endif()
    # clang-format -i writes every file back; a file counts as changed only
    # when its bytes did.
    set(files ${product_sources} ${product_headers})
    foreach(file ${files})
        file(SHA256 ${file} before_${file})
    endforeach()
    execute_process(COMMAND ${CLANG_FORMAT} -i --style=file ${files} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "clang-format failed")
    endif()
    set(changed)
    foreach(file ${files})
        file(SHA256 ${file} after)
        if(NOT after STREQUAL before_${file})
            file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
            list(APPEND changed ${name})
        endif()
    endforeach()
    if(changed)
        list(JOIN changed "\n  " names)
        message("clang-format rewrote, as .clang-format says:\n  ${names}")
    else()
        message("clang-format: nothing to change")
    endif()
elseif(MODE STREQUAL "tidy")
    if(NOT CLANG_TIDY OR NOT RUN_CLANG_TIDY)
        message("nautil-style: skipped: clang-tidy or run-clang-tidy is not installed")
        return()
    endif()
    if(NOT EXISTS ${BINARY_DIR}/compile_commands.json)
        message(FATAL_ERROR "${BINARY_DIR}/compile_commands.json is missing")
    endif()
    if(NOT JOBS)
        cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    # run-clang-tidy takes regular expressions over the paths of the database.
    set(patterns)
    foreach(source ${product_sources})
        string(REGEX REPLACE "([][.+*?^$()|{}\\\\])" "\\\\\\1" escaped "${source}")
        list(APPEND patterns "^${escaped}$")
    endforeach()
    execute_process(
        COMMAND ${RUN_CLANG_TIDY} -clang-tidy-binary ${CLANG_TIDY} -p ${BINARY_DIR} -quiet
                -j ${JOBS} ${patterns}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # run-clang-tidy echoes each command; what counts is the findings.
    string(ASCII 27 escape)
    string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" output "${output}")
    offending_files("${output}" files)
    if(NOT result EQUAL 0 OR files)
        message("${output}")
        message(FATAL_ERROR "clang-tidy findings (.clang-tidy) in:\n  ${files}")
    endif()
    string(REGEX MATCHALL "[^\n]* -p=[^\n]*" runs "${output}")
    list(LENGTH runs count)
    list(LENGTH product_sources sources)
    if(NOT count EQUAL sources)
        message("${output}")
        message(FATAL_ERROR "clang-tidy ran on ${count} of ${sources} sources: "
                            "are they all in ${BINARY_DIR}/compile_commands.json?")
    endif()
    message("clang-tidy: ${sources} sources checked")
else()
    message(FATAL_ERROR "MODE must be format, fix or tidy")
endif()
