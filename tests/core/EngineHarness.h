#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "CoreLogRecorder.h"
#include "TempDirectory.h"

namespace CoreEngineTesting {

/// A criterion to register: its literals get the values 0, 1, 2... (bit positions for an
/// inclusive type).
struct CriterionSpec {
    std::string name;
    std::vector<std::string> literals;
    bool inclusive = false;
};

/// The criteria that most tests (and examples/audio/audio.conf) use.
inline std::vector<CriterionSpec> audioCriteria() {
    return {{"Mode", {"Day", "Night"}},
            {"Output", {"Speaker", "Headset"}},
            {"Call", {"Idle", "Ringing", "Active"}}};
}

/// A connector on the bundled engine for a configuration written to a temporary file, with
/// a recording logger set before anything else and the criteria registered.
class EngineHarness {
public:
    EngineHarness(std::string_view configuration, const std::vector<CriterionSpec>& criteria)
        : mPath(mDirectory.write("engine.conf", configuration)),
          mConnector(std::make_unique<CParameterMgrPlatformConnector>(mPath)) {
        mConnector->setLogger(&mLog);
        for (const CriterionSpec& wanted : criteria) {
            ISelectionCriterionTypeInterface* type =
                mConnector->createSelectionCriterionType(wanted.inclusive);
            for (std::size_t index = 0; index < wanted.literals.size(); ++index) {
                type->registerValue(static_cast<std::int32_t>(index), wanted.literals[index]);
            }
            mConnector->createSelectionCriterion(wanted.name, type);
        }
    }

    [[nodiscard]] const std::string& path() const noexcept { return mPath; }
    [[nodiscard]] CParameterMgrPlatformConnector& connector() noexcept { return *mConnector; }
    [[nodiscard]] CoreLogRecorder& log() noexcept { return mLog; }

    /// Starts; returns the error text, empty on success.
    std::string start() {
        std::string error;
        if (!mConnector->start(error)) {
            return error.empty() ? std::string("(start failed without a reason)") : error;
        }
        return {};
    }

    /// Sets the state of a registered criterion (the test fails on an unknown name).
    void set(const std::string& name, std::int32_t state) {
        ISelectionCriterionInterface* criterion = mConnector->getSelectionCriterion(name);
        if (criterion == nullptr) {
            throw std::runtime_error("no criterion " + name);
        }
        criterion->setCurrentState(state);
    }

    /// Destroys the connector now (it logs its stop line into the recorder).
    void stop() { mConnector.reset(); }

private:
    TempDirectory mDirectory;
    CoreLogRecorder mLog;
    std::string mPath;
    std::unique_ptr<CParameterMgrPlatformConnector> mConnector;
};

}  // namespace CoreEngineTesting
