# CPack: a .tar.gz (cpack -G TGZ) and a Debian package (cpack -G DEB), both holding what
# `cmake --install` installs. Included by cmake/TamselInstall.cmake.

set(CPACK_PACKAGE_NAME tamselfacade)
set(CPACK_PACKAGE_VENDOR "TamselFacade developers")
set(CPACK_PACKAGE_CONTACT "TamselFacade developers" CACHE STRING
    "Maintainer named in the packages (Debian wants 'Name <address>')")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/" "/\\\\.cache/")
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The headers, the ${TAMSEL_FACADE_LIBRARY_KIND} \
libraries (the facade, the bundled core engine and the scripted core for hosts' tests), the \
tamsel command, and the CMake package and pkg-config file.")
# The package depends on the C and C++ runtimes that its binaries were linked with.
# (dpkg-shlibdeps, from dpkg-dev, reads them; CPack finds the binaries with `file`.)
find_program(TAMSEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TAMSEL_FILE file)
mark_as_advanced(TAMSEL_DPKG_SHLIBDEPS TAMSEL_FILE)
if(TAMSEL_DPKG_SHLIBDEPS AND TAMSEL_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
