// The C++ side of the .NET benchmark, in libtamsel_dotnet_quiet.so beside the C interface,
// the facade and the quiet core (bench/QuietCore.h): the facade's own SetCriterionValue,
// driven from C++, as the floor of the same call made through the C# binding on the same
// core in the same process.

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/tamsel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/QuietCore.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;

// Reads each entry's length and keeps nothing, as the C# benchmark's logger does.
class SizeOnlyLogger final : public TamselFacade::ILogger {
public:
    void Log(bool /*bIsWarning*/, const std::u16string& strLog) override {
        mUnits = mUnits + strLog.size();
    }

private:
    volatile std::size_t mUnits = 0;
};

// The criteria of the C++ facade benchmark: the one set among a few others.
std::vector<CriterionDescription> quietCriteria() {
    std::vector<CriterionDescription> criteria;
    for (const char16_t* name :
         {u"ScreenBrightness", u"OutputDeviceType", u"MicrophoneMuting", u"HeadsetConnected",
          u"SixteenCharName_", u"SpeakerProtected", u"AmbientLightMode", u"BluetoothProfile"}) {
        CriterionDescription& description = criteria.emplace_back(name, 0);
        description.AddValue(u"Off");
        description.AddValue(u"On");
    }
    return criteria;
}

}  // namespace

extern "C" {

/// QuietCore::setLinesPerApply: the information lines that each connector constructed from
/// now on logs per apply (for managers made through the C interface as well).
TAMSEL_C_API void tamsel_bench_set_lines_per_apply(std::size_t lines) {
    QuietCore::setLinesPerApply(lines);
}

/// A C++ ParameterManager on the quiet core, with a logger of its own when `with_logger` is
/// non-zero; null when it could not be made.
TAMSEL_C_API void* tamsel_bench_facade_create(int with_logger) {
    try {
        const std::vector<CriterionDescription> criteria = quietCriteria();
        std::shared_ptr<TamselFacade::ILogger> logger;
        if (with_logger != 0) {
            logger = std::make_shared<SizeOnlyLogger>();
        }
        return std::make_unique<ParameterManager>(u"quiet", &criteria, logger).release();
    } catch (...) {
        return nullptr;
    }
}

/// `iterations` calls of SetCriterionValue as a C++ host writes it; 0, or 1 on an error.
TAMSEL_C_API int tamsel_bench_facade_run(void* manager, std::uint64_t iterations) {
    try {
        auto& facade = *static_cast<ParameterManager*>(manager);
        for (std::uint64_t i = 0; i < iterations; ++i) {
            facade.SetCriterionValue(u"SixteenCharName_", 1);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

/// `iterations` calls of the C interface's tamsel_manager_set from C++, with the name as a
/// constant: what the C interface adds to the facade's call, without a runtime's transition.
TAMSEL_C_API int tamsel_bench_c_run(tamsel_manager* manager, std::uint64_t iterations) {
    static constexpr std::u16string_view name = u"SixteenCharName_";
    int status = TAMSEL_OK;
    for (std::uint64_t i = 0; i < iterations && status == TAMSEL_OK; ++i) {
        status = tamsel_manager_set(manager, reinterpret_cast<const std::uint16_t*>(name.data()),
                                    name.size(), 1);
    }
    return status;
}

TAMSEL_C_API void tamsel_bench_facade_destroy(void* manager) {
    std::unique_ptr<ParameterManager>{static_cast<ParameterManager*>(manager)};
}
}
