# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE in cmake/TamselPackaging.cmake).

if(CPACK_GENERATOR STREQUAL "DEB")
    # The first line of each component's description is the package's synopsis: CPack adds
    # the project's summary only when it differs from its own default.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
