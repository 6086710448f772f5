#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <ParameterMgrPlatformConnectorExport.h>

#include "core/engine/CEngineExplanation.h"
#include "core/engine/CEngineState.h"

namespace CoreEngine {

class CEngineChannel;

/// A view of the state of a running connector of the bundled engine that a program reaches
/// only through the facade (which keeps its connector private). While a probe lives, it is
/// the probe of its thread; every connector of the bundled engine constructed on that thread
/// meanwhile attaches to it, the most recent one replacing the one before. The facade builds
/// its connector on the thread that constructs the ParameterManager, so
///
///     CoreEngine::CEngineProbe probe;
///     TamselFacade::ParameterManager manager(path, &criteria, logger);
///     ...
///     if (const auto state = probe.state()) { ... }
///
/// shows that manager's engine. There is no registry: beyond the probes themselves, the only
/// state is one pointer per thread to its live probe. A connector constructed while no probe
/// lives on its thread is seen by nobody and pays nothing for inspection.
///
/// Probes nest: a probe made while another lives on the same thread takes over until it
/// ends, then the outer one is the thread's probe again. A probe ends on the thread that
/// made it (it is a local, or a member of an object that lives like one).
///
/// Thread-safety: attached(), state() and explanation() may be called from any thread, at any time,
/// also while the connector runs an operation on another thread, and from within the connector's
/// logger (the engine never calls its logger while it holds the lock that state() takes).
/// An attached connector that is destroyed detaches; state() then returns none.
class TAMSEL_CORE_API CEngineProbe {
public:
    TAMSEL_CORE_API CEngineProbe();
    TAMSEL_CORE_API ~CEngineProbe();
    CEngineProbe(const CEngineProbe&) = delete;
    CEngineProbe& operator=(const CEngineProbe&) = delete;

    /// Whether a connector is attached and still exists.
    [[nodiscard]] TAMSEL_CORE_API bool attached() const;

    /// A copy of the attached connector's state, or none when no connector is attached.
    [[nodiscard]] TAMSEL_CORE_API std::optional<CEngineState> state() const;

    /// Why each domain of the attached connector applies what it does, or none when no
    /// connector is attached.
    [[nodiscard]] TAMSEL_CORE_API std::optional<CEngineExplanation> explanation() const;

private:
    friend class CEngine;

    // The probe of the calling thread, or null: where a new engine attaches.
    [[nodiscard]] static CEngineProbe* current() noexcept;
    // Attaches `channel` (a new engine's), replacing the one attached before.
    void attach(std::shared_ptr<CEngineChannel> channel);

    CEngineProbe* mPrevious;
    mutable std::mutex mMutex;  // guards mChannel
    std::shared_ptr<CEngineChannel> mChannel;
};

}  // namespace CoreEngine
