# Prints the version that a build of the project in SOURCE_DIR reports, as configuring it
# computes it (cmake/TamselVersion.cmake), for builds that do not configure the project
# first: the Python package's setup.py names its wheel with it.
#
#     cmake -DSOURCE_DIR=<project> -P cmake/TamselPrintVersion.cmake

include(${CMAKE_CURRENT_LIST_DIR}/TamselGitVersion.cmake)

file(READ ${SOURCE_DIR}/CMakeLists.txt project_text)
if(NOT project_text MATCHES "project\\(TamselFacade[ \t\r\n]+VERSION[ \t\r\n]+([0-9.]+)")
    message(FATAL_ERROR "${SOURCE_DIR}/CMakeLists.txt names no project(TamselFacade VERSION ...)")
endif()
tamsel_git_version(version SOURCE_DIR ${SOURCE_DIR} RELEASE ${CMAKE_MATCH_1})
# On standard output, alone (message() writes to standard error).
execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
