#pragma once

/// @file
/// @brief The export macro of the facade library.
///
/// `TAMSEL_FACADE_API` marks the classes and functions that the facade library exports. The
/// library is built with hidden symbols, so in a shared build only what carries the macro is
/// visible to its users; in a static build the macro is empty, so that a host's shared
/// object that links the static library exports nothing of it.
///
/// `TAMSEL_FACADE_SHARED` says that the library is shared: the shared target defines it for
/// itself and its users. This header is the same for both kinds, so that a static and a
/// shared build can be installed into one prefix.

#if !defined(TAMSEL_FACADE_SHARED)
#define TAMSEL_FACADE_API
#elif defined(_WIN32)
#if defined(TamselFacade_Facade_EXPORTS)  // set by CMake while the library itself is built
#define TAMSEL_FACADE_API __declspec(dllexport)
#else
#define TAMSEL_FACADE_API __declspec(dllimport)
#endif
#else
#define TAMSEL_FACADE_API __attribute__((visibility("default")))
#endif
