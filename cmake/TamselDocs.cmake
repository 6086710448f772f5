# `docs`: the API documentation (docs/Doxyfile) with the generated public headers, in
# <build folder>/doxygen/html. Present when doxygen is found.

find_program(TAMSEL_DOXYGEN doxygen)
mark_as_advanced(TAMSEL_DOXYGEN)
if(NOT TAMSEL_DOXYGEN)
    return()
endif()

# docs/Doxyfile names its inputs from the repository root; this adds the generated headers
# and sends the output to the build folder.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/Doxyfile CONTENT [[
@INCLUDE               = @PROJECT_SOURCE_DIR@/docs/Doxyfile
INPUT                 += @TAMSEL_GENERATED_INCLUDE_DIR@/TamselFacade
STRIP_FROM_PATH       += @TAMSEL_GENERATED_INCLUDE_DIR@
STRIP_FROM_INC_PATH   += @TAMSEL_GENERATED_INCLUDE_DIR@
OUTPUT_DIRECTORY       = @PROJECT_BINARY_DIR@/doxygen
]] @ONLY)

add_custom_target(docs
    COMMAND ${TAMSEL_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API documentation in ${PROJECT_BINARY_DIR}/doxygen/html"
    VERBATIM)
