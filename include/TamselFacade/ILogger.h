#pragma once

#include <string>

#include <TamselFacade/Export.h>

namespace TamselFacade {

/// The host's logger, implemented by the host and handed to a ParameterManager. This is the
/// one place where the host's side of the logging rules is written; the other headers and
/// the guides point here.
///
/// Lifetime: the manager keeps the logger alive (through a shared pointer) until it is
/// released, and at least until every call of `Log` that it made has returned, also when
/// `Log` itself disposes of the manager that held the only reference.
///
/// Who calls it: the facade's logging bridge, for each line the core library logs and for
/// each gathered entry (the information lines of one facade operation, joined by line
/// feeds, delivered as information when the operation ends, before it returns or raises).
///
/// Threads: `Log` may be called from any thread, including the core library's own, but
/// never by two threads at once for one manager. Each line arrives once; the lines of a
/// thread that pass straight through arrive in the order they were logged, and gathered
/// lines in that order within their entry (which follows the operation's warnings, as it
/// is delivered when the operation ends). A line from a core thread arrives no later than
/// the end of the operation during which it was logged. A line that a core thread logs
/// while another thread is in `Log` waits for that call to return, with one exception:
/// while `Log` runs an operation of the same manager (it called SetCriterionValue, say), the
/// core may wait for its own threads, so their lines are queued instead, and delivered by
/// the thread in `Log`, in order, before that operation returns. An error that `Log` raises
/// for a queued line cannot reach the thread that logged it, which has gone on: it is
/// reported through Diagnostics and the line is dropped.
///
/// Re-entry: `Log` may call back into the facade on its own thread without deadlock.
/// - Lines that the core logs on that thread meanwhile arrive from within that call.
/// - An operation called from `Log` runs as its own event: its lines arrive as their own
///   entry when it ends, and the operation that was running goes on after it, as one entry.
/// - Dispose (also from within the release's own entry) is carried out when the outermost
///   call of the manager running on that thread (an operation, a delivery, the release)
///   returns, before it returns to the host, never under a running call. Until then the
///   manager works as inside any operation; afterwards it is disposed ("Object is
///   disposed.", and Dispose does nothing). An error that the release meets then
///   propagates from that call, or goes to Diagnostics when the call is failing already or
///   is the constructor. Called from `Log` on a core thread outside any operation, the
///   release is carried out by the manager's next call (SetCriterionValue, Dispose or the
///   destructor): that thread is still inside the core's own call.
///
/// What `Log` must not do:
/// - Destroy the manager object: as for any object whose member function is running, that
///   is undefined behaviour; Dispose is the way (the C interface's destroy waits by itself).
/// - Wait for another thread that calls the same manager while an operation runs. That is
///   two operations at once, which the manager forbids; the other thread's operation is
///   refused with TamselException "Another operation of this manager is inside the host's
///   logger" (and a Diagnostics report) instead of waiting for this `Log` forever. Outside
///   any operation (a core thread's line), such a thread's entry waits for this `Log` to
///   return, since calls never overlap: waiting for it there deadlocks.
///
/// Errors: an error that `Log` raises propagates to whoever made the core library log (for
/// a gathered entry, to the facade operation that was closing). A gathered entry whose
/// delivery failed is offered once more, in front of the next operation's entry; refused
/// again, it is dropped with a Diagnostics report of its size, and the lines gathered
/// after it are kept for the next entry. So one refused entry makes at most one later
/// operation fail, and a logger that refuses everything costs bounded memory.
class TAMSEL_FACADE_API ILogger {
public:
    virtual ~ILogger() = default;

    /// Receives one log entry. `bIsWarning` is true for a warning and false for
    /// information; `strLog` is the entry's text.
    virtual void Log(bool bIsWarning, const std::u16string& strLog) = 0;
};

}  // namespace TamselFacade
