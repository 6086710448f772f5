# tamsel_git_version(<result> SOURCE_DIR <dir> RELEASE <version> [GIT_DIR <variable>])
#
# The version of the source in <dir> whose release version (project()'s) is <version>:
#   <version>                 at the tag v<version>, or without git history (a tarball)
#   <version>+<N>.g<hash>     N commits after the newest reachable tag vX.Y.Z
#   <version>+g<hash>         with no reachable release tag (a shallow clone)
# GIT_DIR names a variable that receives the repository's git folder (empty without one).
# cmake/TamselVersion.cmake uses it; tests/packaging/GitVersionTest.cmake tests it.

function(tamsel_git_version result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR;RELEASE;GIT_DIR" "")
    set(${result} ${arg_RELEASE} PARENT_SCOPE)
    if(arg_GIT_DIR)
        set(${arg_GIT_DIR} "" PARENT_SCOPE)
    endif()
    find_package(Git QUIET)
    # Only the source's own history: a copy of it vendored into another repository has none.
    if(NOT GIT_FOUND OR NOT EXISTS ${arg_SOURCE_DIR}/.git)
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
        WORKING_DIRECTORY ${arg_SOURCE_DIR}
        OUTPUT_VARIABLE git_dir RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
        return()
    endif()
    if(arg_GIT_DIR)
        set(${arg_GIT_DIR} ${git_dir} PARENT_SCOPE)
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --long --abbrev=7
            --match "v[0-9]*.[0-9]*.[0-9]*" HEAD
        WORKING_DIRECTORY ${arg_SOURCE_DIR}
        OUTPUT_VARIABLE described RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND described MATCHES "^v(.+)-([0-9]+)-g([0-9a-f]+)$")
        set(tag ${CMAKE_MATCH_1})
        set(count ${CMAKE_MATCH_2})
        set(commit ${CMAKE_MATCH_3})
        if(NOT (tag VERSION_EQUAL arg_RELEASE AND count EQUAL 0))
            set(${result} "${arg_RELEASE}+${count}.g${commit}" PARENT_SCOPE)
        endif()
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
        WORKING_DIRECTORY ${arg_SOURCE_DIR}
        OUTPUT_VARIABLE commit RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
        set(${result} "${arg_RELEASE}+g${commit}" PARENT_SCOPE)
    endif()
endfunction()
