# CPack: a .tar.gz (cpack -G TGZ) of what `cmake --install` installs, and the Debian packages
# (cpack -G DEB) that a distribution would accept:
#
#   libtamselfacade0      the shared libraries (Runtime component)
#   libtamselfacade-dev   headers, static libraries, the shared libraries' links, the CMake
#                         package and the pkg-config file (Development)
#   tamsel                the command and its man page (Tool)
#
# A build has one kind of library. The Debian packages hold both: the shared build packs the
# static build named by TAMSEL_PACKAGE_STATIC_BUILD_DIR too (tools/package/debian.sh builds
# both and runs lintian). A static build alone makes only libtamselfacade-dev and tamsel.
# Included by cmake/TamselInstall.cmake.

set(CPACK_PACKAGE_NAME tamselfacade)
set(CPACK_PACKAGE_VENDOR "The TamselFacade developers")
# Whoever builds packages to publish them names themselves here.
set(CPACK_PACKAGE_CONTACT "The TamselFacade developers <developers@tamselfacade.invalid>"
    CACHE STRING "Maintainer named in the packages, as 'Name <address>'")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/" "/\\\\.cache/")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

set(TAMSEL_PACKAGE_STATIC_BUILD_DIR "" CACHE PATH
    "A static build of this project whose Development files the Debian packages also hold")
if(TAMSEL_PACKAGE_STATIC_BUILD_DIR)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${TAMSEL_PACKAGE_STATIC_BUILD_DIR};TamselFacade;ALL;/"
        "${PROJECT_BINARY_DIR};TamselFacade;ALL;/")
endif()

# The Debian packages: one per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(tamsel_debian_version "${CPACK_DEBIAN_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Each package's description: its synopsis, then the long text (CPack indents it, and turns
# an empty line into the paragraph mark " .").
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtamselfacade${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "checked facade over a core library's parameter manager
TamselFacade puts a checked, host-friendly interface in front of the
parameter manager of a native core library: a host describes its selection
criteria, starts a manager on a configuration file and sets criterion values,
and the core library's log lines reach the host's logger.

This package holds the shared libraries: the facade, the bundled core engine
and the scripted core for hosts' tests.")
# Shared libraries in the loader's folders want ldconfig run, which dpkg's trigger does.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtamselfacade-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "checked facade over a core library's parameter manager (headers)
TamselFacade puts a checked, host-friendly interface in front of the
parameter manager of a native core library.

This package holds the C++20 headers, the static libraries, the CMake
package (find_package(TamselFacade)), the pkg-config file and the guide.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tamsel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "drive a TamselFacade parameter manager from the command line
tamsel declares selection criteria, starts a parameter manager on a
configuration file with the bundled core engine and sets criterion values
from its arguments or from standard input, printing each log entry.")

# CPack puts the project's summary before a component's description; the Debian packages
# have synopses of their own.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TamselCPackOptions.cmake)

# The dependencies on the C and C++ runtimes are computed (dpkg-shlibdeps, from dpkg-dev;
# CPack finds the binaries with `file`), and the runtime package says which of its versions
# a binary needs (shlibs).
find_program(TAMSEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TAMSEL_FILE file)
mark_as_advanced(TAMSEL_DPKG_SHLIBDEPS TAMSEL_FILE)
if(TAMSEL_DPKG_SHLIBDEPS AND TAMSEL_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
if(NOT TAMSEL_FACADE_SHARED)
    # A static build alone has no runtime library to package.
    set(CPACK_COMPONENTS_ALL Development)
    if(TARGET tamsel)
        list(APPEND CPACK_COMPONENTS_ALL Tool)
    endif()
else()
    # The Python package (component Python) is not one of the Debian packages: Debian would
    # want a python3-tamsel of its own, under /usr/lib/python3/dist-packages.
    set(CPACK_COMPONENTS_ALL Runtime Development)
    if(TARGET tamsel)
        list(APPEND CPACK_COMPONENTS_ALL Tool)
    endif()
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${tamsel_debian_version})")
    # The command links the shared libraries of this very build.
    set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
        "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${tamsel_debian_version})")
    # Where the build puts the shared libraries: each in its folder's build folder.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
    foreach(library IN LISTS tamsel_installed)
        get_target_property(type ${library} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
            get_target_property(folder ${library} BINARY_DIR)
            list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${folder}")
        endif()
    endforeach()
endif()

# Each Debian package carries the licence (DEP-5) and a Debian changelog in its documentation
# folder, and its lintian overrides. These are installed only by the packages (a component
# install), not by `cmake --install`.
set(tamsel_debian_dir ${PROJECT_BINARY_DIR}/debian)
string(TIMESTAMP tamsel_now "%Y-%m-%d")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md tamsel_release
    REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9-]+$")
string(REGEX REPLACE ".* - " "" tamsel_release_date "${tamsel_release}")
if(NOT tamsel_release_date)
    set(tamsel_release_date ${tamsel_now})
endif()
# RFC 5322, as dpkg-parsechangelog reads it; the day of the week from the date.
execute_process(COMMAND date -u -d "${tamsel_release_date}" "+%a, %d %b %Y 00:00:00 +0000"
    OUTPUT_VARIABLE TAMSEL_DEBIAN_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE date_result)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${tamsel_debian_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${tamsel_debian_dir}/changelog
    @ONLY)
if(TAMSEL_GZIP AND date_result EQUAL 0)
    # Compressed as Debian wants it: best compression, no name or time stamp.
    add_custom_command(OUTPUT ${tamsel_debian_dir}/changelog.Debian.gz
        COMMAND ${TAMSEL_GZIP} -9nc ${tamsel_debian_dir}/changelog
            > ${tamsel_debian_dir}/changelog.Debian.gz
        DEPENDS ${tamsel_debian_dir}/changelog
        VERBATIM)
    add_custom_target(tamsel_debian_changelog ALL DEPENDS ${tamsel_debian_dir}/changelog.Debian.gz)
    foreach(component Runtime Development Tool)
        string(TOUPPER ${component} upper)
        set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
        install(FILES ${tamsel_debian_dir}/copyright ${tamsel_debian_dir}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
        if(EXISTS ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides)
            install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
                RENAME ${package}
                COMPONENT ${component} EXCLUDE_FROM_ALL)
        endif()
    endforeach()
endif()

include(CPack)
