// The C interface (<TamselFacade/tamsel.h>) driven by operations decoded from the input, on
// the bundled engine, or, built with TAMSEL_FUZZ_SCRIPTED_CORE, on the scripted core, whose
// behaviour the input chooses too (see scriptCore below): criteria lists with names and
// literals in both encodings (embedded NULs, ill-formed text, lengths that no text can have),
// managers created in each way on the audio example or on a configuration file taken from
// the input, single and batch sets, disposes and destroys, with up to three managers and
// lists at once. Each manager's logger may refuse (with a message or without), call its
// manager again, dispose it, destroy it (which waits for its outermost call) or another
// manager, or change a criteria list. Checks, after every call: the status is one of the
// header's; the messages that the header fixes are those; a success leaves the last error
// as it was; the UTF-8 form of the last error is well-formed, and both say the same
// characters (a lone surrogate that the UTF-16 form quotes is U+FFFD in the UTF-8 one); no
// logger is called for a manager that is gone; the diagnostics handler gets one line of
// well-formed UTF-8 without a prefix. Everything is released at the end of each input, so
// that LeakSanitizer sees what a host would leak.

#include <unistd.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <TamselFacade/tamsel.h>
#ifdef TAMSEL_FUZZ_SCRIPTED_CORE
#include <TamselFacade/ScriptedCore.h>
#endif

#include "fuzz/FuzzSupport.h"

namespace {

using TamselFuzz::require;

constexpr std::size_t slots = 3;

// Reads the input from the front; past its end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    [[nodiscard]] bool done() const { return mAt >= mSize; }

    std::uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }

    // Up to 15 bytes, the first giving the length.
    std::string bytes() {
        const std::size_t length = byte() % 16;
        std::string text;
        for (std::size_t index = 0; index < length && !done(); ++index) {
            text.push_back(static_cast<char>(byte()));
        }
        return text;
    }

    // Text for a name or a literal: mostly one of a few that the audio example knows.
    std::string name() {
        static constexpr std::array<const char*, 8> known = {
            "Mode", "Output", "Call", "Day", "Night", "Speaker", "Headset", "Active"};
        const std::uint8_t choice = byte();
        if (choice < 160) {
            return known.at(choice % known.size());
        }
        return bytes();
    }

    // Up to `most` bytes for a configuration file.
    std::string file(std::size_t most) {
        const std::size_t length = std::min<std::size_t>(mSize - std::min(mAt, mSize), most);
        std::string text(reinterpret_cast<const char*>(mData + mAt), length);
        mAt += length;
        return text;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

// Text as UTF-16: the bytes widened, or, for an odd choice, read in pairs (so that lone
// surrogates and any unit occur).
std::u16string utf16Of(const std::string& bytes, bool pairs) {
    std::u16string text;
    if (!pairs) {
        for (const char c : bytes) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        }
        return text;
    }
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[index]) |
                                             static_cast<unsigned char>(bytes[index + 1]) << 8));
    }
    return text;
}

// What a manager's logger does at each entry.
struct Moves {
    std::uint8_t refuse = 0;  // 0 takes; 1 refuses with a message; 2 without
    bool callBack = false;    // sets a criterion of its manager
    bool disposeOwn = false;
    bool destroyOther = false;
    bool changeList = false;
    bool destroyOwn = false;  // destroys its manager, which waits for the outermost call
};

struct Manager;

struct State {
    std::array<tamsel_criteria*, slots> lists{};
    std::array<Manager*, slots> managers{};
    std::vector<Manager*> all;   // every context ever made for this input, freed at its end
    bool nestedFailure = false;  // a call made by a logger failed, changing the last error
    std::string configuration;   // a file with the input's configuration, when written
};

// A manager and its logger's context, which outlives it so that a late call is caught.
struct Manager {
    tamsel_manager* handle = nullptr;
    bool alive = false;
    int active = 0;          // calls of it running, nested ones included
    bool destroyed = false;  // its logger destroyed it: gone when its outermost call returns
    std::size_t slot = 0;
    Moves moves;
    State* state = nullptr;
};

// The last error, as both forms say it.
struct LastError {
    std::string utf8;
    std::u16string utf16;
};

LastError lastError() {
    std::size_t length = 0;
    const std::uint16_t* units = tamsel_last_error(&length);
    LastError error;
    error.utf8 = tamsel_last_error_utf8();
    error.utf16.assign(reinterpret_cast<const char16_t*>(units), length);
    return error;
}

// The promises of every call: a status of the header; on success the last error as it was;
// on failure the UTF-8 form well-formed and both alike.
void checkStatus(tamsel_status status, const LastError& before, const State& state) {
    require(status >= TAMSEL_OK && status <= TAMSEL_ERROR_ARGUMENT, "a status of the header");
    require(std::strcmp(tamsel_status_name(status), "unknown status") != 0, "a named status");
    const LastError after = lastError();
    if (status == TAMSEL_OK) {
        if (!state.nestedFailure) {
            require(after.utf8 == before.utf8 && after.utf16 == before.utf16,
                    "a success leaves the last error as it was");
        }
        return;
    }
    require(TamselFuzz::isWellFormedUtf8(after.utf8), "the UTF-8 last error is well-formed");
    const std::u16string_view beforeNul =
        std::u16string_view(after.utf16).substr(0, after.utf16.find(u'\0'));
    require(TamselFuzz::referenceUtf16ToUtf8(beforeNul) == after.utf8,
            "both forms of the last error say the same characters");
    if (status == TAMSEL_ERROR_LOGGER) {
        require(after.utf8 == "refused by the fuzzer" ||
                    after.utf8 == "The host logger refused the entry",
                "a refusal's message is the logger's, or the generic one");
    }
}

void enter(Manager& manager) { ++manager.active; }

// Ends a call of `manager`; the outermost one carries out a destroy that its logger asked for.
void leave(Manager& manager) {
    if (--manager.active == 0 && manager.destroyed) {
        manager.alive = false;
    }
}

void requireMessage(const char* message, const char* what) {
    require(std::strcmp(tamsel_last_error_utf8(), message) == 0, what);
}

void destroyManager(State& state, std::size_t slot) {
    Manager* manager = state.managers.at(slot);
    if (manager == nullptr || manager->active != 0) {
        return;
    }
    state.managers.at(slot) = nullptr;
    tamsel_manager* handle = manager->handle;
    manager->handle = nullptr;
    enter(*manager);  // its logger may run while it is released
    tamsel_manager_destroy(handle);
    leave(*manager);
    manager->alive = false;
}

void changeList(State& state, std::size_t slot) {
    tamsel_criteria*& list = state.lists.at(slot);
    if (list == nullptr) {
        return;
    }
    if (slot == 2) {
        tamsel_criteria_destroy(list);
        list = nullptr;
        return;
    }
    std::size_t index = 0;
    for (int round = 0; round < 8; ++round) {
        if (tamsel_criteria_add_utf8(list, "Late", 0, &index) != TAMSEL_OK ||
            tamsel_criteria_add_value_utf8(list, index, "Late") != TAMSEL_OK) {
            state.nestedFailure = true;
        }
    }
}

int onEntry(Manager& manager, int isWarning) {
    require(manager.alive, "no logger call for a manager that is gone");
    require(isWarning == 0 || isWarning == 1, "is_warning is 0 or 1");
    State& state = *manager.state;
    const Moves moves = manager.moves;
    manager.moves.callBack = false;  // once, so that the nesting ends
    if (moves.callBack && manager.handle != nullptr) {
        enter(manager);
        if (tamsel_manager_set_utf8(manager.handle, "Mode", 1) != TAMSEL_OK) {
            state.nestedFailure = true;
        }
        leave(manager);
    }
    if (moves.disposeOwn && manager.handle != nullptr &&
        tamsel_manager_dispose(manager.handle) != TAMSEL_OK) {
        state.nestedFailure = true;
    }
    if (moves.destroyOther) {
        destroyManager(state, (manager.slot + 1) % slots);
    }
    if (moves.changeList) {
        changeList(state, manager.slot);
    }
    if (moves.destroyOwn && manager.handle != nullptr && manager.active > 0) {
        // Only from within a call of it (so active > 0): the handle is gone for the host now,
        // the manager once that call returns.
        if (state.managers.at(manager.slot) == &manager) {
            state.managers.at(manager.slot) = nullptr;
        }
        tamsel_manager* handle = manager.handle;
        manager.handle = nullptr;
        manager.destroyed = true;
        tamsel_manager_destroy(handle);
    }
    if (moves.refuse == 1) {
        require(tamsel_logger_set_error_utf8("refused by the fuzzer") == TAMSEL_OK,
                "set_error within the logger");
    }
    return moves.refuse != 0 ? 1 : 0;
}

int logUtf16(void* context, int isWarning, const std::uint16_t* text, std::size_t length) {
    require(text != nullptr || length == 0, "an entry's text");
    return onEntry(*static_cast<Manager*>(context), isWarning);
}

int logUtf8(void* context, int isWarning, const char* text, std::size_t length) {
    require(TamselFuzz::isWellFormedUtf8(std::string_view(text, length)),
            "a UTF-8 entry is well-formed");
    return onEntry(*static_cast<Manager*>(context), isWarning);
}

void onReport(void* /*context*/, const char* message, std::size_t length) {
    const std::string_view report(message, length);
    require(message[length] == '\0', "a report is NUL-terminated");
    require(TamselFuzz::isWellFormedUtf8(report), "a report is well-formed UTF-8");
    require(report.find_first_of("\n\r") == std::string_view::npos, "a report is one line");
    require(report.rfind("TamselFacade", 0) != 0, "a report has no prefix");
}

void create(State& state, Input& input, std::size_t slot) {
    if (state.managers.at(slot) != nullptr) {
        return;
    }
    auto* manager = new Manager;  // owned by state.all
    state.all.push_back(manager);
    manager->slot = slot;
    manager->state = &state;
    const std::uint8_t how = input.byte();
    const std::uint8_t loggerKind = how % 3;  // none, UTF-16, UTF-8
    const std::uint8_t way = (how / 3) % 3;   // create, create_utf8, options
    const bool ownFile = (how & 0x80U) != 0 && !state.configuration.empty();
    const std::string path = ownFile ? state.configuration : std::string(TAMSEL_AUDIO_CONFIG);
    const tamsel_criteria* list = state.lists.at(input.byte() % slots);
    manager->alive = true;
    enter(*manager);
    const LastError before = lastError();
    state.nestedFailure = false;
    tamsel_status status = TAMSEL_OK;
    tamsel_manager* handle = nullptr;
    if (way == 2 || loggerKind == 2) {
        tamsel_manager_options options;
        require(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION) == TAMSEL_OK,
                "options_init");
        options.path = path.data();
        options.path_length = path.size();
        options.criteria = list;
        options.logger = loggerKind == 1 ? logUtf16 : nullptr;
        options.logger_utf8 = loggerKind == 2 ? logUtf8 : nullptr;
        options.context = manager;
        status = tamsel_manager_create_with_options(&options, &handle);
    } else if (way == 1) {
        status = tamsel_manager_create_utf8(path.c_str(), list,
                                            loggerKind == 1 ? logUtf16 : nullptr, manager, &handle);
    } else {
        const std::u16string path16 = utf16Of(path, false);
        status = tamsel_manager_create(reinterpret_cast<const std::uint16_t*>(path16.data()),
                                       path16.size(), list, loggerKind == 1 ? logUtf16 : nullptr,
                                       manager, &handle);
    }
    leave(*manager);
    checkStatus(status, before, state);
    require((status == TAMSEL_OK) == (handle != nullptr), "a manager exactly on success");
    if (status != TAMSEL_OK) {
        manager->alive = false;
        if (list == nullptr) {
            require(status == TAMSEL_ERROR_FACADE, "a null list is the facade's refusal");
            requireMessage("Supplied criterion list is null", "the null list's message");
        }
        return;
    }
    manager->handle = handle;
    state.managers.at(slot) = manager;
}

void addText(State& state, Input& input, bool value) {
    tamsel_criteria* list = state.lists.at(input.byte() % slots);
    const std::uint8_t how = input.byte();
    const std::size_t index = input.byte() % 4;
    const std::string text = input.name();
    const LastError before = lastError();
    state.nestedFailure = false;
    tamsel_status status = TAMSEL_OK;
    const bool absent = (how & 0x40U) != 0;
    const bool lying = (how & 0x20U) != 0 && !absent;
    if ((how & 1U) != 0) {
        const char* utf8 = absent ? nullptr : text.c_str();
        status = value ? tamsel_criteria_add_value_utf8(list, index, utf8)
                       : tamsel_criteria_add_utf8(list, utf8, how, nullptr);
        if (list != nullptr && utf8 != nullptr &&
            !TamselFuzz::isWellFormedUtf8(std::string_view(utf8))) {
            require(status == TAMSEL_ERROR_ARGUMENT, "ill-formed UTF-8 is refused");
        }
    } else {
        const std::u16string text16 = utf16Of(text, (how & 2U) != 0);
        const auto* units =
            absent ? nullptr : reinterpret_cast<const std::uint16_t*>(text16.data());
        const std::size_t length = lying ? SIZE_MAX - (how & 0x0FU) : text16.size();
        status = value ? tamsel_criteria_add_value(list, index, units, length)
                       : tamsel_criteria_add(list, units, length, how, nullptr);
        if (list != nullptr && lying) {
            require(status == TAMSEL_ERROR_ARGUMENT, "a lying length is the interface's refusal");
        }
    }
    checkStatus(status, before, state);
    if (list == nullptr) {
        require(status == TAMSEL_ERROR_ARGUMENT, "a null list is refused");
        requireMessage("Supplied criteria list handle is null", "the null list's message");
    }
    require(status == TAMSEL_OK || status == TAMSEL_ERROR_ARGUMENT ||
                (value && status == TAMSEL_ERROR_FACADE),
            "adding text fails only as the header says");
}

void set(State& state, Input& input, std::size_t slot) {
    Manager* manager = state.managers.at(slot);
    tamsel_manager* handle = manager != nullptr ? manager->handle : nullptr;
    const std::uint8_t how = input.byte();
    const std::string name = input.name();
    const std::uint32_t value = input.byte() % 4;
    const LastError before = lastError();
    state.nestedFailure = false;
    if (manager != nullptr) {
        enter(*manager);
    }
    tamsel_status status = TAMSEL_OK;
    switch (how % 4) {
        case 0:
            status = tamsel_manager_set_utf8(handle, name.c_str(), value);
            break;
        case 1: {
            const std::u16string name16 = utf16Of(name, (how & 4U) != 0);
            const std::size_t length = (how & 8U) != 0 ? SIZE_MAX / 2 + 1 : name16.size();
            status = tamsel_manager_set(
                handle, reinterpret_cast<const std::uint16_t*>(name16.data()), length, value);
            if (handle != nullptr && (how & 8U) != 0) {
                require(status == TAMSEL_ERROR_ARGUMENT, "a lying name length is refused");
            }
            break;
        }
        case 2: {
            const std::u16string name16 = utf16Of(name, false);
            const std::array<tamsel_assignment, 2> batch = {
                tamsel_assignment{reinterpret_cast<const std::uint16_t*>(name16.data()),
                                  name16.size(), value},
                tamsel_assignment{reinterpret_cast<const std::uint16_t*>(u"Mode"), 4, 1}};
            const std::size_t count = (how & 8U) != 0 ? SIZE_MAX : (how / 16) % 3;
            status = tamsel_manager_set_many(handle, batch.data(), count);
            if (handle != nullptr && (how & 8U) != 0) {
                require(status == TAMSEL_ERROR_ARGUMENT, "a lying count is refused");
            }
            break;
        }
        default: {
            const std::array<tamsel_assignment_utf8, 2> batch = {
                tamsel_assignment_utf8{name.c_str(), value}, tamsel_assignment_utf8{"Call", 2}};
            status = tamsel_manager_set_many_utf8(handle, batch.data(), (how / 16) % 3);
            break;
        }
    }
    if (manager != nullptr) {
        leave(*manager);
    }
    checkStatus(status, before, state);
    if (handle == nullptr) {
        require(status == TAMSEL_ERROR_ARGUMENT, "a null manager is refused");
        requireMessage("Supplied manager handle is null", "the null manager's message");
    }
}

void run(State& state, Input& input) {
    for (int operations = 0; operations < 64 && !input.done(); ++operations) {
        const std::uint8_t operation = input.byte();
        const std::size_t slot = (operation / 16) % slots;
        switch (operation % 10) {
            case 0:
                if (state.lists.at(slot) == nullptr) {
                    require(tamsel_criteria_create(&state.lists.at(slot)) == TAMSEL_OK,
                            "criteria_create");
                }
                break;
            case 1:
                tamsel_criteria_destroy(state.lists.at(slot));
                state.lists.at(slot) = nullptr;
                break;
            case 2:
                addText(state, input, false);
                break;
            case 3:
                addText(state, input, true);
                break;
            case 4:
                create(state, input, slot);
                break;
            case 5:
            case 6:
                set(state, input, slot);
                break;
            case 7:
                if (Manager* manager = state.managers.at(slot)) {
                    const LastError before = lastError();
                    state.nestedFailure = false;
                    enter(*manager);
                    const tamsel_status status = tamsel_manager_dispose(manager->handle);
                    leave(*manager);
                    checkStatus(status, before, state);
                }
                break;
            case 8:
                destroyManager(state, slot);
                break;
            default:
                if (Manager* manager = state.managers.at(slot)) {
                    const std::uint8_t moves = input.byte();
                    manager->moves = Moves{static_cast<std::uint8_t>(moves % 3),
                                           (moves & 0x04U) != 0,
                                           (moves & 0x08U) != 0,
                                           (moves & 0x10U) != 0,
                                           (moves & 0x20U) != 0,
                                           (moves & 0x40U) != 0};
                }
                break;
        }
    }
}

#ifdef TAMSEL_FUZZ_SCRIPTED_CORE
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::ScriptedCore;

// The scripted core's behaviour for one input, from its front: up to seven reactions, each
// on one operation (every call of it, or its first, second or third only), which log lines
// (from the calling thread or from one of the core's own, short or long, with any bytes),
// make start fail, throw a standard error, bad_alloc or something else, or return null.
// Then, maybe, tamsel_init_for_multithreading on that core.
void scriptCore(ScriptedCore& core, State& state, Input& input) {
    const std::uint8_t reactions = input.byte() % 8;
    for (std::uint8_t count = 0; count < reactions; ++count) {
        const std::uint8_t which = input.byte();
        const auto operation = static_cast<CoreOperation>(which % 11);
        const std::size_t nthCall = (which / 16) % 4;
        ScriptedCore::Reaction reaction =
            nthCall == 0 ? core.on(operation) : core.on(operation, nthCall);
        const std::uint8_t what = input.byte();
        const std::string text = input.bytes();
        switch (what % 8) {
            case 0:
            case 1: {
                std::string line;
                for (int repeat = (what & 0x10U) != 0 ? 300 : 1; repeat > 0; --repeat) {
                    line += text;
                }
                const LogThread thread =
                    (what & 0x08U) != 0 ? LogThread::Other : LogThread::Calling;
                if (what % 8 == 0) {
                    reaction.logsInfo(line, thread);
                } else {
                    reaction.logsWarning(line, thread);
                }
                break;
            }
            case 2:
                if (operation == CoreOperation::Start) {
                    reaction.fails(text);
                }
                break;
            case 3:
                reaction.throws(std::runtime_error(text));
                break;
            case 4:
                reaction.throws(std::bad_alloc());
                break;
            case 5:
                reaction.throws(static_cast<int>(what));
                break;
            case 6:
                if (operation == CoreOperation::CreateSelectionCriterionType ||
                    operation == CoreOperation::CreateSelectionCriterion ||
                    operation == CoreOperation::GetSelectionCriterion) {
                    reaction.returnsNull();
                }
                break;
            default:
                reaction.throws(std::logic_error(text));
                break;
        }
    }
    if ((input.byte() & 1U) != 0) {
        const LastError before = lastError();
        state.nestedFailure = false;
        const tamsel_status status = tamsel_init_for_multithreading();
        checkStatus(status, before, state);
        require(status == TAMSEL_OK || status == TAMSEL_ERROR_CORE ||
                    status == TAMSEL_ERROR_NO_MEMORY,
                "init_for_multithreading fails only as the header says");
    }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    tamsel_set_diagnostics_handler(onReport, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    State state;
#ifdef TAMSEL_FUZZ_SCRIPTED_CORE
    // Outlives every connector of the input (they are all released below).
    ScriptedCore core;
    scriptCore(core, state, input);
#endif
    // The first byte may ask for a configuration file of the input's next bytes.
    if (input.byte() % 4 == 0) {
        static const std::string path =
            "/tmp/tamsel-fuzz-c-" + std::to_string(static_cast<long>(getpid())) + ".conf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << input.file(input.byte() * 8U);
        state.configuration = path;
    }
    run(state, input);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (state.managers.at(slot) != nullptr) {
            state.managers.at(slot)->moves = Moves{};
            destroyManager(state, slot);
        }
        tamsel_criteria_destroy(state.lists.at(slot));
    }
    for (Manager* manager : state.all) {
        delete manager;
    }
    return 0;
}
