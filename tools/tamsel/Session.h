#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <TamselFacade/ParameterManager.h>

#include "core/engine/CEngineProbe.h"

#include "tools/tamsel/Assignment.h"
#include "tools/tamsel/ConsoleLogger.h"
#include "tools/tamsel/CriterionOption.h"
#include "tools/tamsel/OutputFormat.h"
#include "tools/tamsel/Printer.h"

namespace TamselFacade::Tool {

/// One run of the parameter manager as tamsel drives it, through the facade's public API:
/// builds the criterion descriptions, owns the ParameterManager and its ConsoleLogger, and
/// turns Name=Literal into SetCriterionValue(s) calls. The state it reports comes from the
/// bundled engine's inspection interface (a probe the engine attaches to), since the
/// facade does not show it.
///
/// Not copyable or movable (the manager is neither). One thread at a time.
class Session {
public:
    /// Starts a manager on `configurationFile` with `criteria`; log entries go to `output`,
    /// which must outlive the session.
    /// @throws whatever the facade or the core library raises (TamselException for the
    ///         facade's own errors and for a failed start).
    Session(const std::string& configurationFile, std::vector<CriterionOption> criteria,
            std::ostream& output, OutputFormat format = OutputFormat::human);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Sets the assignment's criterion to its literal's value and applies the
    /// configurations.
    /// @throws InputError when the criterion is not declared or has no such literal (the
    ///         manager is not touched); whatever the facade or the core library raises.
    void apply(const Assignment& assignment);

    /// Sets every assignment's criterion as one update (SetCriterionValues: one
    /// application, one gathered entry); one assignment alone goes through
    /// SetCriterionValue. All are resolved before the manager is touched.
    /// @throws InputError for the first assignment that does not resolve (nothing is set);
    ///         whatever the facade or the core library raises.
    void apply(const std::vector<Assignment>& assignments);

    /// Reports the current state of the core: every criterion's value, every domain's
    /// applied configuration and its parameters' values (a record of `printer`).
    /// @throws InputError when the core cannot show its state (it is not the bundled
    ///         engine).
    void reportState(Printer& printer) const;

    /// Reports why each domain applies what it does: the configuration it applies and its
    /// rule, and for each configuration before it the first test that failed (a record of
    /// `printer`).
    /// @throws InputError when the core cannot explain (it is not the bundled engine).
    void reportExplanation(Printer& printer) const;

    /// Disposes of the manager. Idempotent.
    /// @throws whatever the release raises (the core library, or the logger).
    void close();

private:
    std::vector<CriterionOption> mCriteria;
    std::shared_ptr<ConsoleLogger> mLogger;
    OutputFormat mFormat;
    // Made before the manager, on the same thread, so that the manager's engine attaches.
    CoreEngine::CEngineProbe mProbe;
    std::optional<ParameterManager> mManager;
};

}  // namespace TamselFacade::Tool
