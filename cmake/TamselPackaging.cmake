# CPack: a .tar.gz (cpack -G TGZ) of what `cmake --install` installs, and the Debian packages
# (cpack -G DEB) that a distribution would accept, one for each install component (their
# names: cmake/TamselInstall.cmake):
#
#   libtamselfacade0.1    the C++ shared libraries: the facade and the bundled core engine
#                         (Runtime); the name carries the soname's version, 0.1 while a 0.x
#                         minor release may break the ABI (cmake/TamselVersion.cmake)
#   libtamselfacade-scriptedcore0.1   the scripted core's shared library, a test double
#                         that hosts' tests link (ScriptedCore)
#   libtamsel0            libtamsel.so.0, the C interface, whose ABI only grows within a
#                         major version; its symbols file gives each function's first version
#   libtamselfacade-dev   headers, static libraries (stripped of debug information), the
#                         shared libraries' links, the CMake package, the pkg-config files
#                         and the guide (Development)
#   tamsel                the command and its man page (Tool)
#   python3-tamsel        the Python package, on libtamsel0 (Python; architecture all)
#
# and a -dbgsym package (.ddeb) of the debug information of each that holds ELF files.
#
# A build has one kind of library. The Debian packages hold both: the shared build packs the
# static build named by TAMSEL_PACKAGE_STATIC_BUILD_DIR too (tools/package/debian.sh builds
# both, runs lintian and checks the dependencies that a host gets). A static build alone
# makes only libtamselfacade-dev and tamsel.
# Included by cmake/TamselInstall.cmake.

set(CPACK_PACKAGE_NAME tamselfacade)
set(CPACK_PACKAGE_VENDOR "The TamselFacade developers")
# Whoever builds packages to publish them names themselves here.
set(CPACK_PACKAGE_CONTACT "The TamselFacade developers <developers@tamselfacade.invalid>"
    CACHE STRING "Maintainer named in the packages, as 'Name <address>'")
# The build's version: the release's, or a development version after it (TamselVersion.cmake).
set(CPACK_PACKAGE_VERSION ${TAMSEL_VERSION_FULL})
# The Homepage field comes from project(HOMEPAGE_URL), through CPACK_PACKAGE_HOMEPAGE_URL.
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
set(CPACK_DEBIAN_PACKAGE_VERSION ${TAMSEL_VERSION_FULL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One source for all, as the Debian changelog names it (lintian checks them as a group).
set(CPACK_DEBIAN_PACKAGE_SOURCE ${CPACK_PACKAGE_NAME})
set(tamsel_debian_version "${CPACK_DEBIAN_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Each package's name, section and description: its synopsis, then the long text (CPack
# indents it, and turns an empty line into the paragraph mark " .").
foreach(component Runtime ScriptedCore CInterface Development Tool Python)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${TAMSEL_DEBIAN_PACKAGE_${component}})
endforeach()
set(tamsel_debian_about "TamselFacade puts a checked, host-friendly interface in front of the
parameter manager of a native core library: a host describes its selection
criteria, starts a manager on a configuration file and sets criterion values,
and the core library's log lines reach the host's logger.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "checked facade over a core library's parameter manager
${tamsel_debian_about}

This package holds the C++ shared libraries: the facade and the bundled
core engine.")

set(CPACK_DEBIAN_SCRIPTEDCORE_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_SCRIPTEDCORE_DESCRIPTION "checked facade over a core library's parameter manager (scripted core)
${tamsel_debian_about}

This package holds the scripted core, a stand-in for the core library that
hosts' tests link: it records every call and plays a test's script.")

set(CPACK_DEBIAN_CINTERFACE_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_CINTERFACE_DESCRIPTION "checked facade over a core library's parameter manager (C interface)
${tamsel_debian_about}

This package holds libtamsel, the C interface, for hosts in C and for
bindings to other languages.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "checked facade over a core library's parameter manager (headers)
${tamsel_debian_about}

This package holds the C++20 and C headers, the static libraries (the
scripted core's among them, for hosts' tests), the CMake package
(find_package(TamselFacade)), the pkg-config files and the guide.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "drive a TamselFacade parameter manager from the command line
tamsel declares selection criteria, starts a parameter manager on a
configuration file with the bundled core engine and sets criterion values
from its arguments or from standard input, printing each log entry.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "checked facade over a core library's parameter manager (Python 3)
${tamsel_debian_about}

This package holds the Python 3 package tamsel, on the C interface.")

# CPack (3.25) writes no Multi-Arch field: a script run after it adds the field to each
# package (cmake/debian/FinishPackages.cmake). The libraries and their development files are
# co-installable for several architectures; the command serves any architecture's user.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/FinishPackages.cmake)
set(CPACK_TAMSEL_MULTIARCH
    "${TAMSEL_DEBIAN_PACKAGE_Runtime}=same"
    "${TAMSEL_DEBIAN_PACKAGE_ScriptedCore}=same"
    "${TAMSEL_DEBIAN_PACKAGE_CInterface}=same"
    "${TAMSEL_DEBIAN_PACKAGE_Development}=same"
    "${TAMSEL_DEBIAN_PACKAGE_Tool}=foreign")

# Shared libraries in the loader's folders want ldconfig run, which dpkg's trigger does; the
# C interface's symbols file gives a host's package the first version with each function it
# calls. Its functions not yet in a release are marked UNRELEASED there, which is this
# build's version until the release that brings them names itself (CHANGELOG.md).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_SCRIPTEDCORE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/libtamsel.symbols tamsel_symbols)
string(REPLACE "UNRELEASED" "${TAMSEL_VERSION_FULL}" tamsel_symbols "${tamsel_symbols}")
string(REPLACE "#PACKAGE#" "${TAMSEL_DEBIAN_PACKAGE_CInterface}" tamsel_symbols
    "${tamsel_symbols}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/symbols "${tamsel_symbols}")
set(CPACK_DEBIAN_CINTERFACE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_BINARY_DIR}/debian/symbols)

# The debug information of the executables and shared libraries, in -dbgsym packages; the
# packages' own files are stripped (cmake/TamselCPackOptions.cmake).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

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
# The shlibs file that a host's package reads: a release promises its ABI to every later
# release of the same soname; a development build, whose ABI may still change before the
# next release, promises it to itself alone.
if(TAMSEL_VERSION_IS_RELEASE)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
else()
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
endif()
set(tamsel_same_version "(= ${tamsel_debian_version})")
if(NOT TAMSEL_FACADE_SHARED)
    # A static build alone has no runtime library to package.
    set(CPACK_COMPONENTS_ALL Development)
    if(TARGET tamsel)
        list(APPEND CPACK_COMPONENTS_ALL Tool)
    endif()
else()
    set(CPACK_COMPONENTS_ALL Runtime ScriptedCore CInterface Development Python)
    if(TARGET tamsel)
        list(APPEND CPACK_COMPONENTS_ALL Tool)
    endif()
    # What this very build's libraries and files need of each other.
    set(CPACK_DEBIAN_CINTERFACE_PACKAGE_DEPENDS
        "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} ${tamsel_same_version}")
    # The CMake package's shared targets name every shared library.
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
    foreach(component Runtime ScriptedCore CInterface)
        list(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
            "${TAMSEL_DEBIAN_PACKAGE_${component}} ${tamsel_same_version}")
    endforeach()
    list(JOIN CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", "
        CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
        "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} ${tamsel_same_version}")
    # Architecture-independent, so bound from below only (a rebuilt library still serves).
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= 3.9), ${CPACK_DEBIAN_CINTERFACE_PACKAGE_NAME} (>= ${tamsel_debian_version})")
    # Where the build puts the shared libraries: each in its folder's build folder.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
    foreach(library IN LISTS tamsel_installed tamsel_test_libraries tamsel_c_targets)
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
# The changelog's date: a release's from CHANGELOG.md, a development build's its commit's.
string(TIMESTAMP tamsel_now "%Y-%m-%d")
set(tamsel_release_date)
if(TAMSEL_VERSION_IS_RELEASE)
    file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md tamsel_release
        REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9-]+$")
    string(REGEX REPLACE ".* - " "" tamsel_release_date "${tamsel_release}")
elseif(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE tamsel_release_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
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
    foreach(component Runtime ScriptedCore CInterface Development Tool Python)
        set(package ${TAMSEL_DEBIAN_PACKAGE_${component}})
        install(FILES ${tamsel_debian_dir}/copyright ${tamsel_debian_dir}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
        # The overrides name the package as @package@: its name changes with the soname.
        set(overrides ${PROJECT_SOURCE_DIR}/cmake/debian/${component}.lintian-overrides)
        if(EXISTS ${overrides})
            configure_file(${overrides} ${tamsel_debian_dir}/${package}.lintian-overrides @ONLY)
            install(FILES ${tamsel_debian_dir}/${package}.lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
                RENAME ${package}
                COMPONENT ${component} EXCLUDE_FROM_ALL)
        endif()
    endforeach()
endif()

include(CPack)
