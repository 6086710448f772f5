# The version of this build, from its one source of truth: the release version given to
# project() in the top-level CMakeLists.txt, and git's history. Included by the top-level
# CMakeLists.txt right after project(); everything that reports a version reads these.
#
#   TAMSEL_VERSION_FULL        the version the build reports (tamsel --version, the packages,
#                              the bindings): "0.1.0" at the tag v0.1.0 or without git
#                              history (a release's tarball), "0.1.0+12.gabc1234" 12 commits
#                              after that tag (cmake/TamselGitVersion.cmake). A packager may
#                              set it: -DTAMSEL_VERSION_FULL=...
#   TAMSEL_VERSION_IS_RELEASE  whether TAMSEL_VERSION_FULL is the release version
#   TAMSEL_SOVERSION           the C++ libraries' soname version: "0.1" while the major
#                              version is 0, since a 0.x minor release may break the ABI, and
#                              the major version alone from 1.0 on (libtamsel's C ABI keeps
#                              its own, bindings/c/CMakeLists.txt)
#
# "X.Y.Z+N.gHASH" sorts after X.Y.Z for dpkg, and is a local version for Python's packaging.

include(${CMAKE_CURRENT_LIST_DIR}/TamselGitVersion.cmake)

set(TAMSEL_VERSION_FULL "" CACHE STRING
    "Version the build reports; empty: the release's, or the development version from git")
mark_as_advanced(TAMSEL_VERSION_FULL)

if(TAMSEL_VERSION_FULL)
    set(tamsel_version_full ${TAMSEL_VERSION_FULL})
else()
    tamsel_git_version(tamsel_version_full
        SOURCE_DIR ${PROJECT_SOURCE_DIR} RELEASE ${PROJECT_VERSION} GIT_DIR tamsel_git_dir)
    # A commit, a checkout or a new tag configures the build again: the version stays true.
    foreach(file HEAD logs/HEAD packed-refs refs/tags)
        if(tamsel_git_dir AND EXISTS ${tamsel_git_dir}/${file})
            set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
                CMAKE_CONFIGURE_DEPENDS ${tamsel_git_dir}/${file})
        endif()
    endforeach()
endif()
# This normal variable, which the rest of the build reads, shadows the cache entry.
set(TAMSEL_VERSION_FULL ${tamsel_version_full})
if(TAMSEL_VERSION_FULL STREQUAL PROJECT_VERSION)
    set(TAMSEL_VERSION_IS_RELEASE ON)
else()
    set(TAMSEL_VERSION_IS_RELEASE OFF)
endif()
message(STATUS "TamselFacade ${TAMSEL_VERSION_FULL}")

if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(TAMSEL_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
    set(TAMSEL_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
