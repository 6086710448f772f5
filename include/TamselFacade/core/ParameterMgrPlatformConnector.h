#pragma once

// The core library's interface: the parameter manager that the facade drives. Any
// implementation of it (the bundled core engine, a test's scripted core, a host's own core
// library) links under the facade without a change to the facade.

#include <cstdint>
#include <memory>
#include <string>

#include <ParameterMgrPlatformConnectorExport.h>

/// A criterion type: the literals a criterion may take, each with its numerical value.
/// Owned by the connector that created it.
class TAMSEL_CORE_API ISelectionCriterionTypeInterface {
public:
    /// Adds one literal with its numerical value; returns whether it was added.
    virtual bool registerValue(std::int32_t numericalValue, const std::string& literalValue) = 0;
    // an implementation may add operations after this one

protected:
    ~ISelectionCriterionTypeInterface() = default;  // owned by the connector
};

/// A selection criterion: a named variable whose current state drives the configurations.
/// Owned by the connector that created it.
class TAMSEL_CORE_API ISelectionCriterionInterface {
public:
    /// Sets the criterion's current state; the configurations are applied later, by
    /// applyConfigurations.
    virtual void setCurrentState(std::int32_t state) = 0;

protected:
    ~ISelectionCriterionInterface() = default;  // owned by the connector
};

/// The connector: one parameter manager for one configuration file. It owns the criterion
/// types and criteria created through it; errors of its operations propagate as exceptions,
/// except that a failed start is reported through start's result.
///
/// Thread-safety: a connector is used by one thread at a time (the facade guarantees it for
/// a manager); the implementation says whether several connectors may run at once, after
/// initForMultiThreading.
class TAMSEL_CORE_API CParameterMgrPlatformConnector {
public:
    /// Where the connector sends its log lines, implemented by whoever drives the core (the
    /// facade's logging bridge). The connector never destroys it.
    ///
    /// Who calls it: the connector, once for each line, at any time between setLogger and
    /// the end of the connector's destructor, from any of the core library's threads: the
    /// thread that called an operation, or a thread of the core's own, also while an
    /// operation runs on another thread.
    ///
    /// Thread-safety: an implementation must take calls from several threads at once. A
    /// call may block for as long as another thread's call takes (the facade's bridge
    /// delivers one entry at a time to the host).
    ///
    /// Re-entry: `log` may call back into the same connector on its own thread before it
    /// returns (the facade's bridge does so when the host's logger calls the facade): the
    /// operations run nested inside the call that logged. So a connector holds no lock that
    /// its operations, or another of its threads' `log` calls, need while it calls `log`.
    /// `log` never destroys the connector from within the call.
    ///
    /// Errors: `log` may raise any exception (the facade's bridge raises the host's
    /// logger's). The connector lets it propagate to the caller of the operation that logged,
    /// the destructor's too, staying usable; an error raised on a thread of the core's own
    /// must not leave that thread (which would end the process): the bundled engine logs
    /// on the calling thread only, and the scripted core carries the error over to the
    /// calling thread.
    class ILogger {
    public:
        ILogger() = default;
        /// Receives one log line; `isWarning` is true for a warning, false for information.
        virtual void log(bool isWarning, const std::string& logEntry) = 0;

    protected:
        ~ILogger() = default;  // never destroyed by the core
    };

    /// A connector that has not started yet, for the file at `configurationFilePath`.
    explicit CParameterMgrPlatformConnector(const std::string& configurationFilePath);
    // May log through the logger while it runs; an error raised meanwhile (its own, or
    // one that the logger raises) propagates to whoever destroys the connector.
    ~CParameterMgrPlatformConnector() noexcept(false);
    CParameterMgrPlatformConnector(const CParameterMgrPlatformConnector&) = delete;
    CParameterMgrPlatformConnector& operator=(const CParameterMgrPlatformConnector&) = delete;

    /// Sends log lines to `logger` from now on; does not take ownership.
    void setLogger(ILogger* logger);
    /// A new, empty criterion type owned by the connector; `isInclusive` selects a set of
    /// flags rather than one value at a time.
    ISelectionCriterionTypeInterface* createSelectionCriterionType(bool isInclusive);
    /// A new criterion of `type`, owned by the connector, found by `name` afterwards.
    ISelectionCriterionInterface* createSelectionCriterion(
        const std::string& name, const ISelectionCriterionTypeInterface* type);
    /// The registered criterion named `name`, or null when there is none.
    ISelectionCriterionInterface* getSelectionCriterion(const std::string& name) const;
    /// Reads the configuration and starts; on failure returns false with the reason in
    /// `error`.
    bool start(std::string& error);
    /// Applies the configurations according to the criteria's current states.
    void applyConfigurations();
    /// Prepares the core library for use from several threads.
    static void initForMultiThreading();

private:
    struct Implementation;  // each implementation defines its own
    std::unique_ptr<Implementation> mImplementation;
};
