// A host that is itself a shared object (a plugin that a program loads with dlopen), with
// TamselFacade linked into it. Its one entry point starts a manager on the configuration
// file it is given, sets Mode to Night and disposes of the manager.

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

class CountingLogger final : public TamselFacade::ILogger {
public:
    void Log(bool /*bIsWarning*/, const std::u16string& strLog) override {
        if (strLog.find(u"changed from '90' to '10'") != std::u16string::npos) {
            ++dimmed;
        }
    }

    int dimmed = 0;
};

}  // namespace

// 0 when the manager started, Night dimmed the lights and the manager was disposed of.
extern "C" __attribute__((visibility("default"))) int tamsel_plugin_run(const char* configuration) {
    try {
        TamselFacade::CriterionDescription mode(u"Mode", 0);
        mode.AddValue(u"Day");
        mode.AddValue(u"Night");
        const std::vector<TamselFacade::CriterionDescription> criteria{mode};
        const auto logger = std::make_shared<CountingLogger>();

        const std::string path(configuration);
        TamselFacade::ParameterManager manager(std::u16string(path.begin(), path.end()), &criteria,
                                               logger);
        manager.SetCriterionValue(u"Mode", 1);
        manager.Dispose();
        return logger->dimmed == 1 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "plugin: " << error.what() << '\n';
        return 1;
    }
}
