#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include <TamselFacade/ILogger.h>

namespace TamselFacade::Benchmarks {

/// A host logger that reads each entry's length and keeps nothing, so that what is measured
/// is the bridge's own work and memory. The bridge calls it under its lock.
class SizeOnlyLogger final : public ILogger {
public:
    void Log(bool /*bIsWarning*/, const std::u16string& strLog) override {
        benchmark::DoNotOptimize(mUnits += strLog.size());
    }

private:
    std::size_t mUnits = 0;
};

}  // namespace TamselFacade::Benchmarks
