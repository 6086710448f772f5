# What the libraries show their users: the generated public headers (TamselFacade/Export.h,
# TamselFacade/Version.h), hidden symbols with an export macro, and the shared libraries'
# versions. Included from the top-level CMakeLists.txt once every target exists.

set(TAMSEL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

get_target_property(tamsel_facade_type TamselFacade_Facade TYPE)
if(tamsel_facade_type STREQUAL "SHARED_LIBRARY")
    set(TAMSEL_FACADE_SHARED ON)
    set(TAMSEL_FACADE_LIBRARY_KIND shared)
else()
    set(TAMSEL_FACADE_SHARED OFF)
    set(TAMSEL_FACADE_LIBRARY_KIND static)
endif()

math(EXPR TAMSEL_FACADE_VERSION_NUMBER
    "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/Export.h.in
    ${TAMSEL_GENERATED_INCLUDE_DIR}/TamselFacade/Export.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/Version.h.in
    ${TAMSEL_GENERATED_INCLUDE_DIR}/TamselFacade/Version.h @ONLY)
target_include_directories(TamselFacade_Headers INTERFACE
    $<BUILD_INTERFACE:${TAMSEL_GENERATED_INCLUDE_DIR}>)
# The public headers are C++20; whoever includes them is compiled as C++20 or later.
target_compile_features(TamselFacade_Headers INTERFACE cxx_std_20)

# The in-tree name of the command, as the installed package spells it.
if(TARGET tamsel)
    add_executable(TamselFacade::tamsel ALIAS tamsel)
endif()

# Only what carries TAMSEL_FACADE_API or TAMSEL_CORE_API is exported from a shared library;
# the same settings in a static build keep the symbols out of a host's own shared objects.
set(tamsel_libraries TamselFacade_Facade TamselFacade_CoreEngine TamselFacade_ScriptedCore)
set_target_properties(${tamsel_libraries} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

foreach(library IN LISTS tamsel_libraries)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        # The soname follows the compatibility that the package's version file promises.
        set_target_properties(${library} PROPERTIES
            VERSION ${PROJECT_VERSION}
            SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
endforeach()

# The core libraries export the connector (see <ParameterMgrPlatformConnectorExport.h>).
foreach(core TamselFacade_CoreEngine TamselFacade_ScriptedCore)
    target_compile_definitions(${core} PRIVATE TAMSEL_CORE_EXPORTS)
    get_target_property(type ${core} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        target_compile_definitions(${core} INTERFACE TAMSEL_CORE_SHARED)
    endif()
endforeach()

# The tamsel command converts text with runtime/Utf.h, whose code is internal to the facade
# library: a shared facade does not export it, so the command then builds its own copy.
if(TAMSEL_FACADE_SHARED AND TARGET tamsel_cli)
    target_sources(tamsel_cli PRIVATE ${TAMSEL_UTF_SOURCES})
endif()
