# Install script (cmake/TamselInstall.cmake): strips the installed static libraries
# TAMSEL_ARCHIVES, in TAMSEL_ARCHIVE_DIR under the prefix, of their debug information, as
# Debian's dh_strip does, when the install strips (CMAKE_INSTALL_DO_STRIP) or the packages ask
# for it (the environment variable TAMSEL_STRIP_ARCHIVES, set by
# cmake/TamselCPackOptions.cmake). The symbols stay: the archives still link.

if(NOT (CMAKE_INSTALL_DO_STRIP OR "$ENV{TAMSEL_STRIP_ARCHIVES}"))
    return()
endif()
if(NOT TAMSEL_STRIP)
    message(WARNING "strip not found: the static libraries keep their debug information")
    return()
endif()
cmake_path(ABSOLUTE_PATH TAMSEL_ARCHIVE_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE folder)
foreach(name IN LISTS TAMSEL_ARCHIVES)
    set(archive "$ENV{DESTDIR}${folder}/${name}")
    execute_process(COMMAND ${TAMSEL_STRIP} --strip-debug --remove-section=.comment
            --remove-section=.note --enable-deterministic-archives ${archive}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
