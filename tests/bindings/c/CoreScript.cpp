// The C tests' hold on the scripted core: a few scripts, behind C functions.
#include "CoreScript.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <TamselFacade/ScriptedCore.h>

namespace {

using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::ScriptedCore;

// Holds the one script that all the functions below share. It is null until core_script_reset and
// again after core_script_end, so the other functions may be called only between those two.
std::unique_ptr<ScriptedCore>& script() {
    static std::unique_ptr<ScriptedCore> installed;
    return installed;
}

}  // namespace

extern "C" {

void core_script_reset(void) {
    // Destroys the last script before the next is constructed; the assignment alone would
    // construct the new one while the old one still existed.
    script().reset();
    script() = std::make_unique<ScriptedCore>();
}

void core_script_end(void) { script().reset(); }

void core_script_apply(enum core_script_apply what, const char* text) {
    ScriptedCore::Reaction reaction = script()->on(CoreOperation::ApplyConfigurations);
    switch (what) {
        case CORE_APPLY_NORMALLY:
            break;
        case CORE_APPLY_THROWS_RUNTIME_ERROR:
            // Only this case reads `text`, which must not be null here.
            reaction.throws(std::runtime_error(text));
            break;
        case CORE_APPLY_THROWS_BAD_ALLOC:
            reaction.throws(std::bad_alloc());
            break;
        case CORE_APPLY_THROWS_NON_STD:
            // An int does not derive from std::exception, so a handler for that type misses it and
            // only catch (int) or catch (...) takes it.
            reaction.throwsException(std::make_exception_ptr(42));
            break;
    }
}

void core_script_apply_logs(int is_warning, const char* line, int from_other_thread) {
    ScriptedCore::Reaction reaction = script()->on(CoreOperation::ApplyConfigurations);
    const LogThread thread = from_other_thread != 0 ? LogThread::Other : LogThread::Calling;
    if (is_warning != 0) {
        reaction.logsWarning(line, thread);
    } else {
        reaction.logsInfo(line, thread);
    }
}

void core_script_start_logs(const char* line) { script()->on(CoreOperation::Start).logsInfo(line); }

void core_script_destroy_logs(const char* line) {
    script()->on(CoreOperation::Destroy).logsInfo(line);
}

void core_script_start_fails(const char* error) { script()->on(CoreOperation::Start).fails(error); }

int core_script_state_of(const char* criterion, int32_t* state) {
    const std::optional<std::int32_t> found = script()->stateOf(criterion);
    if (!found) {
        // `*state` keeps the caller's value here.
        return 0;
    }
    *state = *found;
    return 1;
}

size_t core_script_applications(void) {
    // A named vector, so that begin and end belong to the same one. Entries are compared whole:
    // two equal to "applyConfigurations()" among five calls give 2.
    const std::vector<std::string> calls = script()->calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), "applyConfigurations()"));
}

}  // extern "C"
