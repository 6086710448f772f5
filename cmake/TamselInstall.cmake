# Install rules, the CMake package (TamselFacadeConfig.cmake with namespaced targets), the
# pkg-config file and the CPack packages. Included from the top-level CMakeLists.txt once
# every target exists; does nothing unless this is the top-level project or TAMSEL_INSTALL
# is ON.

if(NOT TAMSEL_INSTALL)
    return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

find_program(TAMSEL_GZIP gzip)
mark_as_advanced(TAMSEL_GZIP)

set(TAMSEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TamselFacade CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")
set(TAMSEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where the pkg-config file is installed, relative to the prefix")

# The install components and the Debian package that holds each (cmake/TamselPackaging.cmake).
# The C++ libraries' package carries their soname version, as Debian names library packages:
# a host built against 0.1 depends on libtamselfacade0.1, which 0.2 does not replace.
set(TAMSEL_DEBIAN_PACKAGE_Runtime libtamselfacade${TAMSEL_SOVERSION})
set(TAMSEL_DEBIAN_PACKAGE_ScriptedCore libtamselfacade-scriptedcore${TAMSEL_SOVERSION})
set(TAMSEL_DEBIAN_PACKAGE_CInterface libtamsel${PROJECT_VERSION_MAJOR})
set(TAMSEL_DEBIAN_PACKAGE_Development libtamselfacade-dev)
set(TAMSEL_DEBIAN_PACKAGE_Tool tamsel)
set(TAMSEL_DEBIAN_PACKAGE_Python python3-tamsel)

# Documents go to the project's folder (share/doc/TamselFacade), or, for a distribution's
# packages, each to the folder of the package that holds it (share/doc/<package>). Install
# rules of documents name TAMSEL_INSTALL_DOCDIR_<component>.
option(TAMSEL_INSTALL_PACKAGE_DOCDIRS
    "Install each component's documents to share/doc/<its Debian package>" OFF)
foreach(component Runtime ScriptedCore CInterface Development Tool Python)
    if(TAMSEL_INSTALL_PACKAGE_DOCDIRS)
        set(TAMSEL_INSTALL_DOCDIR_${component}
            ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAMSEL_DEBIAN_PACKAGE_${component}})
    else()
        set(TAMSEL_INSTALL_DOCDIR_${component} ${CMAKE_INSTALL_DOCDIR})
    endif()
endforeach()

# The core library that TamselFacade::TamselFacade links once installed: one of ours, or a
# host's own that the package cannot carry.
set(tamsel_core ${TAMSEL_CORE_TARGET})
if(TARGET ${tamsel_core})
    get_target_property(aliased ${tamsel_core} ALIASED_TARGET)
    if(aliased)
        set(tamsel_core ${aliased})
    endif()
endif()
if(tamsel_core STREQUAL "TamselFacade_CoreEngine"
        OR tamsel_core STREQUAL "TamselFacade_ScriptedCore")
    set(tamsel_umbrella TamselFacade)
    string(REPLACE "TamselFacade_" "TamselFacade::" TAMSEL_INSTALLED_CORE ${tamsel_core})
else()
    message(WARNING "TAMSEL_CORE_TARGET '${TAMSEL_CORE_TARGET}' is not one of TamselFacade's "
        "cores: TamselFacade::TamselFacade is left out of the installed package, whose users "
        "link TamselFacade::Facade with that core library themselves.")
    set(tamsel_umbrella)
    set(TAMSEL_INSTALLED_CORE "")
endif()

get_property(tamsel_installed GLOBAL PROPERTY TAMSEL_INSTALLED_LIBRARIES)

# Headers: the facade's, the core interface, the scripted core's and the generated ones.
# The core interface goes to TamselFacade/core/, never to the include root, where it would
# collide with another core library's header of the same name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/TamselFacade
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h")
install(FILES ${TAMSEL_GENERATED_INCLUDE_DIR}/TamselFacade/Version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/TamselFacade
    COMPONENT Development)

# A static and a shared build may be installed into one prefix (as the Debian packages do):
# the libraries are the usual libX.a and libX.so pair, every other installed file is the
# same for both, and each kind has its export set, TamselFacadeTargets-static.cmake or
# -shared.cmake, of which TamselFacadeConfig.cmake loads one.
set(tamsel_export TamselFacadeTargets-${TAMSEL_FACADE_LIBRARY_KIND})
# The scripted core is a test double, which hosts' tests link and no program runs on: its
# shared library has a component (and Debian package) of its own, apart from the runtime.
set(tamsel_test_libraries ${tamsel_installed})
list(FILTER tamsel_test_libraries INCLUDE REGEX "^TamselFacade_ScriptedCore$")
list(REMOVE_ITEM tamsel_installed ${tamsel_test_libraries})
# tamsel_install_libraries(<component> <target>...): libraries into the export set, their
# shared objects in <component>, their archives and links with the development files.
function(tamsel_install_libraries component)
    install(TARGETS ${ARGN}
        EXPORT ${tamsel_export}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component}
            NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
tamsel_install_libraries(Runtime ${tamsel_installed} ${tamsel_umbrella})
if(tamsel_test_libraries)
    tamsel_install_libraries(ScriptedCore ${tamsel_test_libraries})
endif()

if(TARGET tamsel)
    if(TAMSEL_FACADE_SHARED AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST
            CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
        # The installed command finds the installed libraries wherever the prefix is moved;
        # in a system folder (a distribution's package) the loader finds them anyway.
        file(RELATIVE_PATH lib_from_bin
            ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
        set_target_properties(tamsel PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
    endif()
    install(TARGETS tamsel EXPORT ${tamsel_export}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
    # The man page, compressed as distributions install them (best, without name or time).
    set(manpage ${PROJECT_SOURCE_DIR}/docs/tamsel.1)
    if(TAMSEL_GZIP)
        add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tamsel.1.gz
            COMMAND ${TAMSEL_GZIP} -9nc ${manpage} > ${PROJECT_BINARY_DIR}/tamsel.1.gz
            DEPENDS ${manpage}
            VERBATIM)
        add_custom_target(tamsel_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/tamsel.1.gz)
        set(manpage ${PROJECT_BINARY_DIR}/tamsel.1.gz)
    endif()
    install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
    # The configuration format that the man page points to goes with the command, in the
    # command's own documentation folder (the tamsel package's).
    install(FILES ${PROJECT_SOURCE_DIR}/docs/configuration.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tamsel COMPONENT Tool)
endif()

# (A distribution's package has the licence in its copyright file.)
if(NOT TAMSEL_INSTALL_PACKAGE_DOCDIRS)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${TAMSEL_INSTALL_DOCDIR_Development}
        COMPONENT Development)
endif()
# A distribution's package has the upstream changelog as changelog.gz.
if(TAMSEL_INSTALL_PACKAGE_DOCDIRS AND TAMSEL_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
        COMMAND ${TAMSEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            > ${PROJECT_BINARY_DIR}/changelog.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        VERBATIM)
    add_custom_target(tamsel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
    set(tamsel_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
else()
    set(tamsel_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
install(FILES
        ${PROJECT_SOURCE_DIR}/README.md
        ${tamsel_changelog}
        ${PROJECT_SOURCE_DIR}/docs/guide.md
        ${PROJECT_SOURCE_DIR}/docs/install.md
        ${PROJECT_SOURCE_DIR}/docs/configuration.md
        ${PROJECT_SOURCE_DIR}/docs/bindings.md
    DESTINATION ${TAMSEL_INSTALL_DOCDIR_Development}
    COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION ${TAMSEL_INSTALL_DOCDIR_Development}/examples
    COMPONENT Development)

# The CMake package.
install(EXPORT ${tamsel_export}
    NAMESPACE TamselFacade::
    DESTINATION ${TAMSEL_INSTALL_CMAKEDIR}
    COMPONENT Development)
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/templates/TamselFacadeConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TamselFacadeConfig.cmake
    INSTALL_DESTINATION ${TAMSEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TamselFacadeConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/TamselFacadeConfig.cmake
        ${PROJECT_BINARY_DIR}/TamselFacadeConfigVersion.cmake
    DESTINATION ${TAMSEL_INSTALL_CMAKEDIR}
    COMPONENT Development)

# The pkg-config file, relocatable: its paths start from the folder it is installed in
# (a folder given as an absolute path stays as it is).
if(IS_ABSOLUTE "${TAMSEL_INSTALL_PKGCONFIGDIR}")
    set(TAMSEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH prefix_from_pcfiledir
        ${CMAKE_INSTALL_PREFIX}/${TAMSEL_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/+$" "" prefix_from_pcfiledir "${prefix_from_pcfiledir}")
    set(TAMSEL_PC_PREFIX "\${pcfiledir}/${prefix_from_pcfiledir}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(TAMSEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(TAMSEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()

# The same file for both kinds, so that a static and a shared build share a prefix: the
# linker takes the shared library when there is one (`pkg-config --static` and -static for
# the static one). Its users get no TAMSEL_FACADE_SHARED, which on this platform matters only
# to code built with hidden visibility that links the shared library.
set(TAMSEL_PC_LIBS "-l$<TARGET_FILE_BASE_NAME:TamselFacade_Facade>")
set(TAMSEL_PC_LIBS_PRIVATE "")
if(tamsel_umbrella)
    string(APPEND TAMSEL_PC_LIBS " -l$<TARGET_FILE_BASE_NAME:${tamsel_core}>")
    set(TAMSEL_PC_CORE_DESCRIPTION "${TAMSEL_INSTALLED_CORE}")
    if(tamsel_core STREQUAL "TamselFacade_ScriptedCore")
        set(TAMSEL_PC_LIBS_PRIVATE "-pthread")
    endif()
else()
    set(TAMSEL_PC_CORE_DESCRIPTION "a core library that the user links")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/TamselFacade.pc.in
    ${PROJECT_BINARY_DIR}/TamselFacade.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/TamselFacade.pc
    INPUT ${PROJECT_BINARY_DIR}/TamselFacade.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/TamselFacade.pc
    DESTINATION ${TAMSEL_INSTALL_PKGCONFIGDIR}
    COMPONENT Development)

# The C interface's libraries and pkg-config file.
include(${PROJECT_SOURCE_DIR}/bindings/c/Install.cmake)

# The static libraries lose their debug information when the install strips
# (`cmake --install --strip`, or the Debian packages: cmake/TamselCPackOptions.cmake), as
# distributions strip them: install() itself strips only executables and shared libraries.
set(tamsel_archives)
foreach(library IN LISTS tamsel_installed tamsel_test_libraries tamsel_c_targets)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND tamsel_archives $<TARGET_FILE_NAME:${library}>)
    endif()
endforeach()
find_program(TAMSEL_STRIP NAMES strip)
mark_as_advanced(TAMSEL_STRIP)
if(tamsel_archives)
    install(CODE "set(TAMSEL_ARCHIVES \"${tamsel_archives}\")
        set(TAMSEL_ARCHIVE_DIR \"${CMAKE_INSTALL_LIBDIR}\")
        set(TAMSEL_STRIP \"${TAMSEL_STRIP}\")"
        COMPONENT Development)
    install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TamselStripArchives.cmake COMPONENT Development)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TamselPackaging.cmake)
