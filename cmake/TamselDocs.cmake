# `docs`: the API documentation (docs/Doxyfile) with the generated public headers, in
# <build folder>/doxygen/html, checked for raw Markdown, and its main page as a reader sees
# it in headless Chromium (tools/docs/check-screenshot.py: the sequence diagram fits at
# 1,280 px, no raw Markdown; screenshot-main.png). Present when doxygen is found.

find_program(TAMSEL_DOXYGEN doxygen)
mark_as_advanced(TAMSEL_DOXYGEN)
if(NOT TAMSEL_DOXYGEN)
    message(STATUS "doxygen not found: the docs target (the API documentation) is absent; "
        "install doxygen (apt-get install doxygen) and configure again")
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

# Doxygen warns of no Markdown that it leaves as text (a quote, bold code, a fence it does
# not know): the check reads the HTML for it.
find_package(Python3 3.9 COMPONENTS Interpreter QUIET)
set(tamsel_docs_check)
if(Python3_Interpreter_FOUND)
    set(tamsel_docs_check COMMAND ${Python3_EXECUTABLE}
        ${PROJECT_SOURCE_DIR}/tools/docs/check-html.py ${PROJECT_BINARY_DIR}/doxygen/html)
    find_program(TAMSEL_CHROMIUM NAMES chromium chromium-browser)
    mark_as_advanced(TAMSEL_CHROMIUM)
    if(TAMSEL_CHROMIUM)
        list(APPEND tamsel_docs_check COMMAND ${Python3_EXECUTABLE}
            ${PROJECT_SOURCE_DIR}/tools/docs/check-screenshot.py --browser ${TAMSEL_CHROMIUM}
            --picture set-criterion-value.svg ${PROJECT_BINARY_DIR}/doxygen/html)
    else()
        message(STATUS "chromium not found: the docs target does not check its main page in "
            "a browser (apt-get install chromium)")
    endif()
else()
    message(STATUS "python3 not found: the docs target does not check its HTML for raw "
        "Markdown (apt-get install python3)")
endif()

add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/doxygen/html
    COMMAND ${TAMSEL_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    ${tamsel_docs_check}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API documentation in ${PROJECT_BINARY_DIR}/doxygen/html"
    VERBATIM)
