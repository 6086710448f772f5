# Per-target build settings: the warnings, warnings as errors (TAMSEL_WERROR) and the
# optional sanitizer. Every target of this project calls tamsel_target_options(); nothing is
# set globally, so a parent project that adds us with add_subdirectory keeps its own flags.

# Off by default: a compiler newer or older than the ones CI runs may warn where ours do not,
# and that must not break a user's build. The presets that CI runs turn it on.
option(TAMSEL_WERROR "Treat compiler warnings as errors in this project's targets" OFF)

set(TAMSEL_SANITIZER "" CACHE STRING
    "Sanitizer for this project's targets: empty, 'address' (with undefined) or 'thread'")
set_property(CACHE TAMSEL_SANITIZER PROPERTY STRINGS "" address thread)

function(tamsel_target_options target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope INTERFACE)
    else()
        set(scope PRIVATE)
    endif()
    target_compile_features(${target} ${scope} cxx_std_20)
    target_compile_options(${target} ${scope} -Wall -Wextra -Wpedantic)
    if(TAMSEL_WERROR)
        target_compile_options(${target} ${scope} -Werror)
    endif()
    if(TAMSEL_SANITIZER STREQUAL "address")
        set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    elseif(TAMSEL_SANITIZER STREQUAL "thread")
        set(flags -fsanitize=thread -fno-omit-frame-pointer)
    elseif(NOT TAMSEL_SANITIZER STREQUAL "")
        message(FATAL_ERROR "Unknown TAMSEL_SANITIZER '${TAMSEL_SANITIZER}'")
    endif()
    if(flags)
        # Public for libraries, so that whatever links them is built and linked alike.
        if(type MATCHES "LIBRARY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
            target_compile_options(${target} PUBLIC ${flags})
            target_link_options(${target} PUBLIC ${flags})
        else()
            target_compile_options(${target} ${scope} ${flags})
            target_link_options(${target} ${scope} ${flags})
        endif()
    endif()
endfunction()
