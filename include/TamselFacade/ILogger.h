#pragma once

#include <string>

#include <TamselFacade/Export.h>

namespace TamselFacade {

/// The host's logger, implemented by the host and handed to a ParameterManager, which
/// keeps it alive (through a shared pointer) until the manager is released, and at least
/// until every call of `Log` that the manager made has returned.
///
/// Who calls it: the facade's logging bridge, for each line the core library logs and for
/// each gathered entry (the information lines of one facade operation, joined by line
/// feeds, delivered as information when the operation ends, before it returns or raises).
///
/// Threads: `Log` may be called from any thread, including the core library's own, but
/// never by two threads at once for one manager. Each line arrives once; the lines of a
/// thread that pass straight through arrive in the order they were logged, and gathered
/// lines in that order within their entry (which follows the operation's warnings, as it
/// is delivered when the operation ends). A line that a core thread logs while another
/// thread is in `Log` waits for that call to return, with one exception: while `Log` runs
/// an operation of the same manager (it called SetCriterionValue, say), the core may wait
/// for its own threads, so their lines are queued instead, and delivered by the thread in
/// `Log`, in order, before that operation returns. An error that `Log` raises for a queued
/// line cannot reach the thread that logged it, which has gone on: it is reported through
/// Diagnostics and the line is dropped.
///
/// Re-entry: `Log` may call back into the facade on its own thread without deadlock.
/// - Lines that the core logs on that thread meanwhile arrive from within that call.
/// - An operation called from `Log` runs as its own event: its lines arrive as its own
///   entry when it ends, and the operation that was running goes on after it.
/// - Dispose (or Dispose again, during the release's own entry) is carried out when the
///   outermost call of the manager returns, never under a running call; see
///   ParameterManager::Dispose. Destroying the manager object from within `Log` is
///   undefined behaviour.
///
/// What `Log` must not do: wait for another thread that calls the same manager while an
/// operation runs. That is two operations at once, which the manager forbids; the other
/// thread's operation is refused with TamselException "Another operation of this manager
/// is inside the host's logger" (and a Diagnostics report) instead of waiting for this
/// `Log` forever. Outside any operation (a core thread's line), such a thread's entry waits
/// for this `Log` to return, since calls never overlap: waiting for it there deadlocks.
///
/// Errors: an error that `Log` raises propagates to whoever made the core library log (for
/// a gathered entry, to the facade operation that was closing). A gathered entry whose
/// delivery failed is offered once more, in front of the next operation's entry; refused
/// again, it is dropped with a Diagnostics report of its size, and the lines gathered
/// after it are kept for the next entry.
class TAMSEL_FACADE_API ILogger {
public:
    virtual ~ILogger() = default;

    /// Receives one log entry. `bIsWarning` is true for a warning and false for
    /// information; `strLog` is the entry's text.
    virtual void Log(bool bIsWarning, const std::u16string& strLog) = 0;
};

}  // namespace TamselFacade
