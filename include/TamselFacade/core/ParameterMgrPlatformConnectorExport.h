#pragma once

/// @file
/// @brief The export macro of a core library.
///
/// `TAMSEL_CORE_API` marks what a core library exports: the classes of the core interface
/// (<ParameterMgrPlatformConnector.h>), and whatever else the library offers its users (the
/// scripted core's ScriptedCore). The interface has several implementations, each its own
/// library (the bundled core engine, the scripted core, a host's own core library), so the
/// macro belongs to none of their builds:
///
/// - With GCC and Clang it gives default visibility, so that a core library built as a
///   shared object with hidden symbols still exports the connector, and a library that
///   calls the connector (the facade) may take it from a shared object. In a static
///   library it changes nothing that the linker does not already do.
/// - On Windows a core library defines `TAMSEL_CORE_EXPORTS` while it is built
///   (dllexport); its users define `TAMSEL_CORE_SHARED` when it is a DLL (dllimport).
///   The targets of this project set both as needed.

#if defined(_WIN32)
#if defined(TAMSEL_CORE_EXPORTS)
#define TAMSEL_CORE_API __declspec(dllexport)
#elif defined(TAMSEL_CORE_SHARED)
#define TAMSEL_CORE_API __declspec(dllimport)
#else
#define TAMSEL_CORE_API
#endif
#elif defined(__GNUC__)
#define TAMSEL_CORE_API __attribute__((visibility("default")))
#else
#define TAMSEL_CORE_API
#endif
