#pragma once

#include <string>

#include <TamselFacade/Export.h>

namespace TamselFacade {

/// The host's logger, implemented by the host and handed to a ParameterManager, which
/// keeps it alive (through a shared pointer) until the manager is disposed.
///
/// Who calls it: the facade's logging bridge, for each line the core library logs and for
/// each gathered entry (the information lines of one facade operation, joined by line
/// feeds, delivered as information when the operation ends).
///
/// Thread-safety: `Log` may be called from any thread, including the core library's own,
/// but never by two threads at once for one manager: the bridge holds its lock for the
/// whole call. It may be re-entered on the same thread: a `Log` that calls back into the
/// facade, or makes the core library log, does not deadlock, and the lines so caused are
/// delivered from within that call. An error that `Log` raises propagates to whoever made
/// the core library log (for a gathered entry, to the facade operation that was closing).
class TAMSEL_FACADE_API ILogger {
public:
    virtual ~ILogger() = default;

    /// Receives one log entry. `bIsWarning` is true for a warning and false for
    /// information; `strLog` is the entry's text.
    virtual void Log(bool bIsWarning, const std::u16string& strLog) = 0;
};

}  // namespace TamselFacade
