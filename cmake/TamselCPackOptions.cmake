# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE in cmake/TamselPackaging.cmake).

if(CPACK_GENERATOR STREQUAL "DEB")
    # The first line of each component's description is the package's synopsis: CPack adds
    # the project's summary only when it differs from its own default.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
    # The executables and shared libraries are installed with their debug information, which
    # CPack moves to the -dbgsym packages, stripping them; the static libraries, which CPack
    # does not strip, lose theirs at install (cmake/TamselStripArchives.cmake, which reads
    # the environment: CPack gives the install scripts no variable of this file's).
    set(CPACK_STRIP_FILES OFF)
    set(ENV{TAMSEL_STRIP_ARCHIVES} 1)
endif()
