#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <TamselFacade/Export.h>

namespace TamselFacade::Runtime {

/// Reports `message`, a broken internal invariant, through the process's assertion handler
/// (see TamselFacade::Diagnostics::SetAssertionHandler), as one line: line feeds and
/// carriage returns in it are written as the two characters \n and \r. The default handler
/// prefixes it with "TamselFacade assertion failed: ". Never throws: whatever the handler
/// throws is swallowed, because reports come from destructors and closing scopes.
TAMSEL_FACADE_API void reportAssertionFailure(std::string_view message) noexcept;

/// The expected cases that a host is told of through the same channel: what became of its
/// data where no error could reach it. Each kind is summarised on its own.
enum class Notice {
    droppedEntry,  // the host's logger refused an entry that cannot be offered again
    releaseError,  // releasing the connector failed where the error cannot propagate
};

/// Reports `message`, a notice of `kind`, as reportAssertionFailure does, but with the
/// default handler's prefix "TamselFacade: " and summarised in bursts as
/// <TamselFacade/Diagnostics.h> describes.
TAMSEL_FACADE_API void reportNotice(Notice kind, std::string_view message) noexcept;

/// Reports, as a notice of `kind`, `context` (which ends in ": ") followed by the message of
/// the error being handled, where that error cannot propagate; call it only from a catch
/// block. When not even the report can be built (memory ran out), `context` alone goes,
/// without its ": ".
TAMSEL_FACADE_API void reportCurrentError(Notice kind, std::string_view context) noexcept;

class DeferredReports;

namespace detail {
// The calling thread's innermost DeferredReports; exported, so that a DeferredReports costs
// its caller no call when nothing was reported.
extern TAMSEL_FACADE_API constinit thread_local DeferredReports* innermostDeferred;
}  // namespace detail

/// Holds back the reports that the calling thread makes while it lives, and delivers them
/// when it goes: declared before a lock, it keeps the handler from running under that lock.
/// Nested ones hand their reports to the outermost. Never throws; a report that cannot be
/// held for lack of memory is dropped.
/// (These functions and this class leave a shared facade library, because the C interface's
/// library, linked to it, reports and defers through the same channel.)
class TAMSEL_FACADE_API DeferredReports {
public:
    DeferredReports() noexcept : mOuter(detail::innermostDeferred) {
        detail::innermostDeferred = this;
    }
    ~DeferredReports() {
        if (mHeld.empty()) [[likely]] {
            detail::innermostDeferred = mOuter;
            return;
        }
        release();
    }
    DeferredReports(const DeferredReports&) = delete;
    DeferredReports& operator=(const DeferredReports&) = delete;
    DeferredReports(DeferredReports&&) = delete;
    DeferredReports& operator=(DeferredReports&&) = delete;

private:
    friend struct ReportSink;

    struct Held {
        bool isNotice;
        Notice kind;
        std::string message;
    };

    // Restores the outer one, then reports what was held (to the outer one, if any).
    void release() noexcept;

    DeferredReports* mOuter;
    std::vector<Held> mHeld;
};

}  // namespace TamselFacade::Runtime
