// A host of TamselFacade: it takes the criteria that examples/audio/audio.conf needs from
// examples/audio/AudioCriteria.h, starts a manager on that file with a logger of its own,
// sets two values and disposes of the manager. Each log entry that it receives is printed;
// the core library's information lines of one operation arrive as one entry.
//
//     audio_host examples/audio/audio.conf

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/Helper.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/TamselException.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../audio/AudioCriteria.h"

using namespace TamselFacade;

class ConsoleLogger final : public ILogger {
public:
    void Log(bool bIsWarning, const std::u16string& strLog) override {
        // The entry is UTF-16; Helper::Convert gives the UTF-8 that the console shows.
        std::cout << (bIsWarning ? "[warning] " : "[info] ") << Helper::Convert(strLog) << '\n';
    }
};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: audio_host CONFIGURATION_FILE\n";
        return 2;
    }

    // Mode, Output and Call, with their literals (audio/AudioCriteria.h).
    const std::vector<CriterionDescription> criteria = AudioExample::audioCriteria();

    try {
        ParameterManager manager(Helper::Convert(argv[1]), &criteria,
                                 std::make_shared<ConsoleLogger>());
        manager.SetCriterionValue(u"Mode", 1);  // Night: the core applies its configurations
        manager.SetCriterionValue(u"Call", 1);  // Ringing
        manager.Dispose();
    } catch (const TamselException& error) {
        std::cerr << "audio_host: " << error.what() << '\n';  // the facade's own errors
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "audio_host: " << error.what() << '\n';  // the core library's
        return 1;
    }
    return 0;
}
