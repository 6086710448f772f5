#pragma once

#include <functional>
#include <string_view>

#include <TamselFacade/Export.h>

/// The diagnostic assertion channel. The facade checks a few internal invariants (one
/// event open at a time, an event closed by the thread that opened it, non-null results
/// from the core library) and reports a failed check here; processing always continues.
/// Errors that cannot propagate (from a destructor, or while another error is in flight)
/// are reported here too.
namespace TamselFacade::Diagnostics {

/// Called once for each report, with a one-line description: a line break that the
/// description quotes from a host's or the core's text is written as the two characters
/// \\n or \\r. It runs on the thread that made the report, possibly while the facade holds
/// a lock: it must not call back into the facade. Whatever it throws is swallowed.
using AssertionHandler = std::function<void(std::string_view message)>;

/// Installs `handler` for the whole process and returns the one it replaces. An empty
/// handler restores the default, which writes the message as one line to standard error.
/// Safe to call from any thread, also while reports are being made.
TAMSEL_FACADE_API AssertionHandler SetAssertionHandler(AssertionHandler handler);

}  // namespace TamselFacade::Diagnostics
