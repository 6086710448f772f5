# The version that a build reports, in a scratch repository at each point of a release's
# life: before its tag, at it, after it, and as a tarball without history.
#
#     cmake -DWORK=<scratch folder> -P GitVersionTest.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TamselGitVersion.cmake)
find_package(Git REQUIRED)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -c user.name=Test -c user.email=test@invalid
            -c commit.gpgsign=false -c tag.gpgsign=false ${ARGN}
        WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ${ARGN}: ${error}")
    endif()
endfunction()

function(expect_version wanted)
    tamsel_git_version(got SOURCE_DIR ${WORK} RELEASE 1.2.3)
    if(NOT got MATCHES "^${wanted}$")
        message(FATAL_ERROR "expected a version matching '${wanted}', got '${got}'")
    endif()
    message(STATUS "${got}")
endfunction()

expect_version("1\\.2\\.3")                     # no history: a release's tarball
git(init -q)
git(commit -q --allow-empty -m first)
expect_version("1\\.2\\.3\\+g[0-9a-f]+")        # no release tag reachable
git(tag v1.2.2)
git(commit -q --allow-empty -m second)
expect_version("1\\.2\\.3\\+1\\.g[0-9a-f]+")    # after an older release
git(tag -a v1.2.3 -m release)
git(tag not-a-release)
expect_version("1\\.2\\.3")                     # at the release's annotated tag
git(commit -q --allow-empty -m third)
git(commit -q --allow-empty -m fourth)
expect_version("1\\.2\\.3\\+2\\.g[0-9a-f]+")    # two commits after it
