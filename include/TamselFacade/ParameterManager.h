#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/Export.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/ILogger.h>

namespace TamselFacade {

class ManagerState;

/// The facade's entry point: owns one core-library connector for one configuration file.
/// Construction registers the host's criteria with the connector and starts it;
/// SetCriterionValue changes one criterion's state and has the core library apply its
/// configurations at once; Dispose (or the destructor) destroys the connector.
///
/// With a host logger, each of these operations is one event: the information lines that
/// the core library logs on the calling thread while it runs reach the logger as one
/// entry when it ends (before its error, if it fails); warnings, and lines from other
/// threads, reach the logger at once.
///
/// Ownership: the manager owns the connector and, when given a logger, the logging bridge,
/// which holds the host's logger alive until the manager is released. The connector is
/// always destroyed before the bridge.
///
/// Errors: the manager's own are TamselException with the messages given below; errors of
/// the core library and of the host's logger pass through unchanged.
///
/// Thread-safety: operations on one manager must not overlap (one at a time, from any
/// thread); different managers are independent once InitForMultiThreading has run, as the
/// core library requires. The core library may log from its own threads at any time.
///
/// Re-entry: an operation that the host's logger calls on its own thread is nested, not an
/// overlap; ILogger.h has the rules, a Dispose from within the logger's call included.
///
/// Neither copyable nor movable: the connector holds a pointer to the manager's bridge.
///
/// @code
/// // criteria: the host's CriterionDescription list; HostLogger: its ILogger.
/// TamselFacade::ParameterManager manager(u"/etc/host/audio.conf", &criteria,
///                                        std::make_shared<HostLogger>());
/// manager.SetCriterionValue(u"Mode", 1);  // Night: the core applies its configurations,
///                                         // and its lines reach the logger as one entry
/// manager.Dispose();                      // or let the destructor do it
/// @endcode
class TAMSEL_FACADE_API ParameterManager {
public:
    /// Registers `criteria` (in order, each literal numbered from 0 in insertion order,
    /// each criterion set to its initial value) with a new connector for
    /// `configurationFile` (white space trimmed at both ends) and starts it.
    /// `logger` may be null: then nothing is logged and no event is opened.
    /// @throws TamselException "Supplied criterion list is null" when `criteria` is null;
    ///         "Supplied configuration file is null" when `configurationFile` is absent;
    ///         "Supplied configuration file is not well-formed UTF-16" when it holds a lone
    ///         surrogate (before its first NUL, where the core's path ends), which would
    ///         name another file;
    ///         "Supplied string is null" for an absent name or literal;
    ///         "Criterion already added: '<name>'" for a repeated name;
    ///         the core library's error text when it fails to start.
    /// A construction that fails after the connector exists destroys it (inside an
    /// event) and the bridge before the error reaches the caller; should that release fail
    /// too, its error is reported through Diagnostics and the construction's error still
    /// reaches the caller. Criteria registered before a failing one are lost with the
    /// connector. A null criterion type or criterion from the core is reported through
    /// Diagnostics; that description is then skipped (no literals registered for a null
    /// type, no state set on a null criterion) and registration goes on with the next.
    ParameterManager(const FacadeText& configurationFile,
                     const std::vector<CriterionDescription>* criteria,
                     std::shared_ptr<ILogger> logger);

    /// As the constructor above, with the configuration file's path as the platform's own
    /// (on POSIX systems, the bytes that open() takes), handed to the core library as it is:
    /// no white space is trimmed and no encoding converted. Only a std::filesystem::path
    /// itself selects it, so text keeps choosing the constructor above.
    /// @throws TamselException as the constructor above, and "Supplied configuration file
    ///         holds a NUL character" for a path that the core would cut short.
    template <std::same_as<std::filesystem::path> Path>
    ParameterManager(const Path& configurationFile,
                     const std::vector<CriterionDescription>* criteria,
                     std::shared_ptr<ILogger> logger)
        : ParameterManager(PlatformPath{configurationFile}, criteria, std::move(logger)) {}

    /// Releases the manager if Dispose did not. Never throws and never ends the process:
    /// an error raised while releasing is reported through Diagnostics.
    ~ParameterManager();

    ParameterManager(const ParameterManager&) = delete;
    ParameterManager& operator=(const ParameterManager&) = delete;
    ParameterManager(ParameterManager&&) = delete;
    ParameterManager& operator=(ParameterManager&&) = delete;

    /// Sets the criterion's state to `value` (passed bit for bit as a signed 32-bit state,
    /// so 4294967295 is -1) and applies the configurations, also when the state did not
    /// change. `criterionName` is only read during the call: a literal, a std::u16string or
    /// a FacadeText converts to it without building a string.
    /// @throws TamselException "Object is disposed." after Dispose, also after one that
    ///         failed (the core library is not touched); "Supplied criterion name is null"
    ///         when `criterionName` is absent; "Unknown criterion : '<name>'" when no
    ///         criterion bears the name.
    void SetCriterionValue(FacadeTextView criterionName, std::uint32_t value);

    /// Sets several criteria as one update: one operation, so one event (one gathered
    /// entry), and one application of the configurations. Every name is checked and looked
    /// up first, in order; only when all are known is each state set, in order (so for a
    /// name given twice the later value stands), and the configurations applied once. An
    /// empty list sets nothing and applies nothing (but is refused after Dispose). Values
    /// pass as for SetCriterionValue. It is one operation for the rules of re-entry
    /// (ILogger.h), as SetCriterionValue is.
    /// Errors of the core library, raised while a state is set or the configurations are
    /// applied, pass through unchanged; the states set before stay set.
    /// @throws TamselException as SetCriterionValue, for the first name that fails (then no
    ///         state has been set and nothing applied): "Object is disposed.", "Supplied
    ///         criterion name is null", "Unknown criterion : '<name>'".
    void SetCriterionValues(const std::vector<std::pair<FacadeText, std::uint32_t>>& values);

    /// Destroys the connector (inside an event), then the bridge. Idempotent. Called while
    /// a call of this manager runs on the calling thread (from the host's logger), it is
    /// carried out when the outermost call returns: ILogger.h says how.
    ///
    /// An error raised meanwhile (by the connector's destructor, or by the host's logger
    /// while the closing entry is delivered) propagates, after the event has closed. The
    /// connector is gone by then and is never touched again; a later Dispose, or the
    /// destructor, finishes the release by destroying the bridge, without delivering
    /// anything more.
    void Dispose();

    /// Forwards to the core library's initForMultiThreading; call it before using
    /// managers from several threads, as the core library's contract says.
    static void InitForMultiThreading();

private:
    // What a manager holds, and the rules of its lifecycle, are the library's own
    // (facade/Operation.h): hosts do not recompile when they change.
    std::unique_ptr<ManagerState> mState;

    // The path of the constructor above, told apart from text.
    struct PlatformPath {
        const std::filesystem::path& path;
    };
    ParameterManager(PlatformPath configurationFile,
                     const std::vector<CriterionDescription>* criteria,
                     std::shared_ptr<ILogger> logger);
};

}  // namespace TamselFacade
