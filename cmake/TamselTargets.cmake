# How this project defines its targets: each folder's CMakeLists.txt defines its own whole,
# through the functions here, so that what a target is (sources, visibility, soname, export
# name, whether it is installed) stands in one place. Included once by the top-level
# CMakeLists.txt, after cmake/TamselTargetOptions.cmake.

# Headers internal to this project (runtime/, interop/, bridge/, ...), by their path from
# the repository root, for the libraries and for their tests, benchmarks and fuzzers. Only
# in the build tree: nothing installed names it.
add_library(tamsel_internal INTERFACE)
target_include_directories(tamsel_internal INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)

target_link_libraries(tamsel_internal INTERFACE $<BUILD_INTERFACE:TamselFacade_CoreInterface>)

# Where the generated public headers go (TamselFacade/Version.h, include/CMakeLists.txt).
set(TAMSEL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# The facade follows BUILD_SHARED_LIBS; what depends on its kind reads these.
if(BUILD_SHARED_LIBS)
    set(TAMSEL_FACADE_SHARED ON)
    set(TAMSEL_FACADE_LIBRARY_KIND shared)
else()
    set(TAMSEL_FACADE_SHARED OFF)
    set(TAMSEL_FACADE_LIBRARY_KIND static)
endif()

# Static libraries are position-independent by default, so that a host may link them into a
# shared object of its own (a plugin): their thread-local variables need it.
option(TAMSEL_STATIC_PIC "Build the static libraries as position-independent code" ON)

# tamsel_add_library(<name> [TYPE STATIC|SHARED|OBJECT|INTERFACE]
#     [ALIAS <namespace::name>] [EXPORT_NAME <name>] [OUTPUT_NAME <name>]
#     [SOURCES <file>...] [OBJECTS <object library>...]
#     [LINK_PUBLIC <item>...] [LINK_PRIVATE <item>...] [LINK_INTERFACE <item>...]
#     [INTERNAL] [FACADE] [CORE] [INSTALL])
#
# One library of this project. Without a TYPE it follows BUILD_SHARED_LIBS.
#   ALIAS        the name that users in the build tree link, as the installed package spells it
#   EXPORT_NAME  its name in the installed package (TamselFacade::<EXPORT_NAME>)
#   OBJECTS      object libraries whose objects this library carries; their usage
#                requirements apply while building it, and are not exported
#   LINK_PUBLIC, LINK_PRIVATE, LINK_INTERFACE   what it links, and in which scope
#   INTERNAL     it includes this project's internal headers (tamsel_internal), privately
#   FACADE       it is the facade, or a part of it: built as the facade is, so that what it
#                exports leaves a shared facade (TAMSEL_FACADE_SHARED)
#   CORE         it implements the core interface and exports the connector
#                (<ParameterMgrPlatformConnectorExport.h>)
#   INSTALL      it goes into the installed package (cmake/TamselInstall.cmake installs
#                every library so marked)
# Compiled libraries get the project's warnings and sanitizer (tamsel_target_options),
# hidden symbols (only what carries an export macro is exported), position-independent code
# when static (TAMSEL_STATIC_PIC; always for object libraries, which may end up in either
# kind), and a shared one the soname of the ABI policy (TAMSEL_SOVERSION,
# cmake/TamselVersion.cmake).
function(tamsel_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg
        "INTERNAL;FACADE;CORE;INSTALL"
        "TYPE;ALIAS;EXPORT_NAME;OUTPUT_NAME"
        "SOURCES;OBJECTS;LINK_PUBLIC;LINK_PRIVATE;LINK_INTERFACE")
    add_library(${name} ${arg_TYPE} ${arg_SOURCES})
    if(arg_ALIAS)
        add_library(${arg_ALIAS} ALIAS ${name})
    endif()
    if(arg_EXPORT_NAME)
        set_target_properties(${name} PROPERTIES EXPORT_NAME ${arg_EXPORT_NAME})
    endif()
    if(arg_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
    endif()
    foreach(objects IN LISTS arg_OBJECTS)
        target_sources(${name} PRIVATE $<TARGET_OBJECTS:${objects}>)
        target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:${objects}>)
    endforeach()
    foreach(scope PUBLIC PRIVATE INTERFACE)
        if(arg_LINK_${scope})
            target_link_libraries(${name} ${scope} ${arg_LINK_${scope}})
        endif()
    endforeach()
    if(arg_INTERNAL)
        target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:tamsel_internal>)
    endif()
    get_target_property(actual ${name} TYPE)
    # An interface library's options would reach its users, the installed package's too.
    if(NOT actual STREQUAL "INTERFACE_LIBRARY")
        tamsel_target_options(${name})
        set_target_properties(${name} PROPERTIES
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
    endif()
    if(arg_FACADE AND TAMSEL_FACADE_SHARED)
        if(actual STREQUAL "OBJECT_LIBRARY")
            # As CMake defines it for the library's own sources (dllexport on Windows).
            target_compile_definitions(${name} PRIVATE
                TAMSEL_FACADE_SHARED TamselFacade_Facade_EXPORTS)
        else()
            target_compile_definitions(${name} PUBLIC TAMSEL_FACADE_SHARED)
        endif()
    endif()
    if(actual STREQUAL "OBJECT_LIBRARY")
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    elseif(actual STREQUAL "STATIC_LIBRARY")
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${TAMSEL_STATIC_PIC})
    elseif(actual STREQUAL "SHARED_LIBRARY")
        set_target_properties(${name} PROPERTIES
            VERSION ${PROJECT_VERSION}
            SOVERSION ${TAMSEL_SOVERSION})
    endif()
    if(arg_CORE)
        target_compile_definitions(${name} PRIVATE TAMSEL_CORE_EXPORTS)
        if(actual STREQUAL "SHARED_LIBRARY")
            target_compile_definitions(${name} INTERFACE TAMSEL_CORE_SHARED)
        endif()
    endif()
    if(arg_INSTALL)
        set_property(GLOBAL APPEND PROPERTY TAMSEL_INSTALLED_LIBRARIES ${name})
    endif()
endfunction()
