#pragma once

#include <functional>
#include <string_view>

#include <TamselFacade/Export.h>

/// The diagnostic channel: what the facade tells a host where no error can reach it.
///
/// Two kinds of report go through it. Notices tell what became of the host's data in
/// expected cases: a log entry that the host's logger refused and that is dropped, an error
/// of a release that cannot propagate (from a destructor, or after a failed construction,
/// whose own error goes on). Notices of one kind that come in a burst (each within a second
/// of the one before) are summarised: the first ten are delivered, the others counted, and
/// "<n> more like it: <the last one>" is delivered every ten seconds while the burst lasts,
/// and once it has ended: with the next notice of that kind, to the handler being replaced
/// when another is installed (which starts afresh), or to standard error at exit.
/// Failed checks of internal invariants (one event open at a time, an event closed by the
/// thread that opened it, non-null results from the core library) are delivered each.
/// Processing always continues. The C interface's tamsel_set_diagnostics_handler sets the
/// same handler.
namespace TamselFacade::Diagnostics {

/// Called for each report delivered, with a one-line description of well-formed UTF-8
/// without a prefix: a line break that the description quotes from a host's or the core's
/// text is written as the two characters \\n or \\r, and each ill-formed sequence of such
/// text as U+FFFD. It runs on the thread that made the report, never while the
/// facade holds a lock or a turn that other threads wait for (the C interface's turns of a
/// manager), and may call the facade; a report made while it runs on that thread goes to
/// standard error instead. Whatever it throws is swallowed.
using AssertionHandler = std::function<void(std::string_view message)>;

/// Installs `handler` for the whole process and returns the one it replaces. An empty
/// handler restores the default, which writes the message as one line to standard error,
/// after "TamselFacade: " for a notice and "TamselFacade assertion failed: " for a check.
/// Safe to call from any thread, also while reports are being made.
TAMSEL_FACADE_API AssertionHandler SetAssertionHandler(AssertionHandler handler);

}  // namespace TamselFacade::Diagnostics
