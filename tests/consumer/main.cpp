// A host on the installed facade and its bundled core engine: it starts a manager on the
// configuration file named by its argument, sets a value, provokes one of the facade's
// errors and disposes of the manager, checking each entry that its logger receives.
// Exits with 0 when everything was as expected.

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/TamselException.h>
#include <TamselFacade/Version.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// This host's texts are ASCII, which converts unit for unit.
std::string narrow(const std::u16string& text) { return {text.begin(), text.end()}; }
std::u16string widen(std::string_view text) { return {text.begin(), text.end()}; }

class EntryLogger final : public TamselFacade::ILogger {
public:
    void Log(bool bIsWarning, const std::u16string& strLog) override {
        std::cout << (bIsWarning ? "[warning] " : "[info] ") << narrow(strLog) << '\n';
        entries.push_back(narrow(strLog));
    }

    std::vector<std::string> entries;
};

int failures = 0;

void expect(bool condition, std::string_view what) {
    if (!condition) {
        std::cerr << "engine_consumer: expected " << what << '\n';
        ++failures;
    }
}

bool lastEntryHolds(const EntryLogger& logger, std::string_view text) {
    return !logger.entries.empty() && logger.entries.back().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: engine_consumer CONFIGURATION_FILE\n";
        return 2;
    }
    static_assert(TAMSEL_FACADE_VERSION == TamselFacade::versionMajor * 10000 +
                                               TamselFacade::versionMinor * 100 +
                                               TamselFacade::versionPatch);
    std::cout << "TamselFacade " << TamselFacade::versionString << '\n';

    TamselFacade::CriterionDescription mode(u"Mode", 0);
    mode.AddValue(u"Day");
    mode.AddValue(u"Night");
    const std::vector<TamselFacade::CriterionDescription> criteria{mode};
    const auto logger = std::make_shared<EntryLogger>();

    try {
        TamselFacade::ParameterManager manager(widen(argv[1]), &criteria, logger);
        expect(lastEntryHolds(*logger, "Parameter '/lights/level' set to '90'"),
               "the start to apply Bright as one entry");

        manager.SetCriterionValue(u"Mode", 1);
        expect(lastEntryHolds(*logger, "Parameter '/lights/level' changed from '90' to '10'"),
               "Night to apply Dim");

        try {
            manager.SetCriterionValue(u"Colour", 0);
            expect(false, "an unknown criterion to be refused");
        } catch (const TamselFacade::TamselException& error) {
            expect(error.Message() == u"Unknown criterion : 'Colour'",
                   "the facade's message for an unknown criterion");
        }

        manager.Dispose();
        expect(lastEntryHolds(*logger, "Stopped engine"), "the engine to stop on Dispose");
    } catch (const std::exception& error) {
        std::cerr << "engine_consumer: " << error.what() << '\n';
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
