// The C interface (<TamselFacade/tamsel.h>): each function checks what only it can check,
// then runs the facade inside guarded(), which turns every C++ error into a status.
#include <TamselFacade/tamsel.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/Helper.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/Version.h>

#include "bindings/c/Boundary.h"
#include "bindings/c/CError.h"
#include "bindings/c/CallbackLogger.h"
#include "bindings/c/LastError.h"
#include "bindings/c/Manager.h"
#include "bindings/c/Utf8Argument.h"

// Turns calls with C types into calls on the facade. Text arrives as UTF-16 units with a length or
// as UTF-8, and small callables hide that difference from the shared helpers, which convert it
// inside guarded() so that a failed conversion becomes a status too. Criteria collect in a
// host-owned list, whose positions serve as indexes for adding values; creating a manager reads
// that list and hands back a handle. Later operations go through operate(), which checks the
// handle and takes the manager's turn. Lists and managers are released through their destroy
// functions.
struct tamsel_criteria {
    std::vector<TamselFacade::CriterionDescription> descriptions;
};

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::FacadeTextView;
using TamselFacade::ParameterManager;
using TamselFacade::Bindings::argumentError;
using TamselFacade::Bindings::CallbackLogger;
using TamselFacade::Bindings::guarded;
using TamselFacade::Bindings::LastError;
using TamselFacade::Bindings::utf8Argument;

// The longest array of bytes that a host can hand over: no object is larger. A length
// beyond what this allows for its elements cannot be honest.
constexpr std::size_t maxBytes = static_cast<std::size_t>(PTRDIFF_MAX);
// The longest text: its UTF-8 form, up to three bytes for each unit, must fit too.
constexpr std::size_t maxTextUnits = maxBytes / 3;
// Shared by the UTF-16 text check and the byte path check, so both report the same message.
constexpr const char* lengthOutOfRange = "Supplied text length is out of range";

// Text of the interface as a view: absent for a null pointer. uint16_t and char16_t have the
// same size and representation.
FacadeTextView textView(const std::uint16_t* text, std::size_t length) {
    // The length is ignored for a null pointer: null with length 5 is absent text, not an error. A
    // non-null pointer with length 0 is different, namely present but empty text.
    if (text == nullptr) {
        return {};
    }
    // A unit takes two bytes in the array and up to three as UTF-8, so a third of maxBytes bounds
    // both forms. A surrogate pair needs four bytes for two units, which stays within three per
    // unit.
    if (length > maxTextUnits) {
        throw argumentError(lengthOutOfRange);
    }
    // Nothing is copied: the view points into the host's memory and must not outlive the call that
    // received it.
    return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
}

// Makes an owned copy through textView, for text that must outlast the host's buffer, and keeps
// absent and empty apart.
FacadeText text(const std::uint16_t* text, std::size_t length) {
    const FacadeTextView view = textView(text, length);
    return view ? FacadeText(std::u16string(*view)) : std::nullopt;
}

// Turns a handle into a reference, or throws the given message as an argument error. It must
// therefore run inside guarded(), since an exception may not reach a C caller.
template <typename Handle>
Handle& checked(Handle* handle, const char* message) {
    if (handle == nullptr) {
        throw argumentError(message);
    }
    return *handle;
}

constexpr const char* nullList = "Supplied criteria list handle is null";
constexpr const char* nullManager = "Supplied manager handle is null";
constexpr const char* nullOutput = "Supplied output pointer is null";

// Options of a version that this library knows; throws otherwise.
const tamsel_manager_options& checkedOptions(const tamsel_manager_options* options,
                                             unsigned int version) {
    if (options == nullptr) {
        throw argumentError("Supplied options are null");
    }
    // The version is a parameter because tamsel_manager_options_init receives a structure that is
    // not filled in yet, so its own field cannot be read there.
    if (version != TAMSEL_MANAGER_OPTIONS_VERSION) {
        throw argumentError("Supplied options version is not known");
    }
    return *options;
}

// `name` is a callable, not a text, so that its conversion runs inside guarded() and after the
// list is checked. If it throws, nothing has been appended.
template <typename Name>
tamsel_status addCriterion(tamsel_criteria* list, const Name& name, std::uint32_t initialValue,
                           std::size_t* index) {
    return guarded([&] {
        auto& descriptions = checked(list, nullList).descriptions;
        descriptions.emplace_back(name(), initialValue);
        // Written last, so a failed call leaves the host's index as it was. After the third
        // criterion the size is 3 and the index is 2; a null pointer means that the host does not
        // want it.
        if (index != nullptr) {
            *index = descriptions.size() - 1;
        }
    });
}

template <typename Value>
tamsel_status addValue(tamsel_criteria* list, std::size_t index, const Value& value) {
    return guarded([&] {
        auto& descriptions = checked(list, nullList).descriptions;
        // Tested before value() runs, so a bad index is reported ahead of a bad text. An empty
        // list refuses index 0 as well.
        if (index >= descriptions.size()) {
            throw argumentError("Criterion index out of range");
        }
        descriptions[index].AddValue(value());
    });
}

// Creates the manager from `configurationFile()` and the criteria.
template <typename Path>
tamsel_status createManager(const Path& configurationFile, const tamsel_criteria* criteria,
                            const tamsel_manager::HostLogger& logger, tamsel_manager** manager) {
    // Cleared before guarded(), so the host finds null after a failure rather than an old or
    // uninitialised pointer.
    if (manager != nullptr) {
        *manager = nullptr;
    }
    return guarded([&] {
        if (manager == nullptr) {
            throw argumentError(nullOutput);
        }
        // A null list stays null for the manager, which is distinct from an existing list without
        // criteria.
        const std::vector<CriterionDescription>* descriptions =
            criteria != nullptr ? &criteria->descriptions : nullptr;
        // The logger may change or destroy the list while the manager reads it: the
        // manager reads a copy then.
        std::vector<CriterionDescription> copy;
        const bool logs =
            logger.utf16 != nullptr || logger.utf8 != nullptr || logger.record != nullptr;
        // `copy` is declared outside this block because `descriptions` points to it until the
        // manager's constructor has returned. Without a logger, the copy is saved.
        if (logs && descriptions != nullptr) {
            copy = *descriptions;
            descriptions = &copy;
        }
        *manager =
            std::make_unique<tamsel_manager>(configurationFile(), descriptions, logger).release();
    });
}

// Runs `operation` on the manager's facade manager in the calling thread's turn.
template <typename Operation>
tamsel_status operate(tamsel_manager* manager, const Operation& operation) {
    // The handle is checked before run() is entered, so a null manager becomes an argument status.
    return guarded([&] { tamsel_manager::run(checked(manager, nullManager), operation); });
}

// Converts the whole array before the facade sees it: one malformed name among ten ends the call
// before SetCriterionValues, with none of them set.
template <typename Assignment, typename Name>
tamsel_status setMany(tamsel_manager* manager, const Assignment* assignments, std::size_t count,
                      const Name& name) {
    return operate(manager, [&](ParameterManager& target) {
        // Null with a count of 0 is accepted as an empty array, and the facade is then called with
        // no values.
        if (assignments == nullptr && count != 0) {
            throw argumentError("Supplied assignments are null");
        }
        std::vector<std::pair<FacadeText, std::uint32_t>> values;
        // Dividing avoids the overflow that count * sizeof could have. With 64-bit sizes and
        // elements of 16 bytes, the limit is 2^59 - 1. The max_size test keeps reserve below from
        // throwing std::length_error.
        if (count > maxBytes / sizeof(Assignment) || count > values.max_size()) {
            throw argumentError("Supplied assignment count is out of range");
        }
        values.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            values.emplace_back(name(assignments[index]), assignments[index].value);
        }
        target.SetCriterionValues(values);
    });
}

void keepLoggerError(std::u16string utf16, std::string utf8) {
    const TamselFacade::Bindings::CError error(TAMSEL_ERROR_LOGGER, std::move(utf16),
                                               std::move(utf8));
    // setError returns false when there is no logger call to attach the error to, and the host
    // then gets an argument error instead.
    if (!CallbackLogger::setError(error)) {
        throw argumentError("tamsel_logger_set_error called outside the host's logger");
    }
}

}  // namespace

extern "C" {

uint32_t tamsel_version(void) { return TAMSEL_FACADE_VERSION; }

// The names are string literals: they live as long as the library is loaded, and the host must not
// free them. The default also covers numbers that are no known status.
const char* tamsel_status_name(tamsel_status status) {
    switch (status) {
        case TAMSEL_OK:
            return "TAMSEL_OK";
        case TAMSEL_ERROR_FACADE:
            return "TAMSEL_ERROR_FACADE";
        case TAMSEL_ERROR_LOGGER:
            return "TAMSEL_ERROR_LOGGER";
        case TAMSEL_ERROR_CORE:
            return "TAMSEL_ERROR_CORE";
        case TAMSEL_ERROR_NO_MEMORY:
            return "TAMSEL_ERROR_NO_MEMORY";
        case TAMSEL_ERROR_ARGUMENT:
            return "TAMSEL_ERROR_ARGUMENT";
        default:
            return "unknown status";
    }
}

const char* tamsel_last_error_utf8(void) { return LastError::utf8(); }

const uint16_t* tamsel_last_error(size_t* length) {
    std::size_t units = 0;
    // utf16() reports the length through `units`, so the host may pass a null `length` without
    // affecting the lookup.
    const char16_t* message = LastError::utf16(units);
    if (length != nullptr) {
        *length = units;
    }
    return reinterpret_cast<const std::uint16_t*>(message);
}

tamsel_status tamsel_logger_set_error(const uint16_t* message, size_t length) {
    return guarded([&] {
        const FacadeTextView view = textView(message, length);
        // Refuses null only; an empty message with a valid pointer is kept.
        if (!view) {
            throw argumentError("Supplied message is null");
        }
        keepLoggerError(std::u16string(*view), TamselFacade::Helper::Convert(view));
    });
}

tamsel_status tamsel_logger_set_error_utf8(const char* message) {
    return guarded([&] {
        const FacadeText utf16 = utf8Argument(message);
        if (!utf16) {
            throw argumentError("Supplied message is null");
        }
        // `message` cannot be null here, because utf8Argument gives absent text for null and that
        // was refused above. Building a std::string from null would be undefined.
        keepLoggerError(*utf16, message);
    });
}

tamsel_status tamsel_criteria_create(tamsel_criteria** list) {
    if (list != nullptr) {
        *list = nullptr;
    }
    return guarded([&] {
        if (list == nullptr) {
            throw argumentError(nullOutput);
        }
        *list = std::make_unique<tamsel_criteria>().release();
    });
}

void tamsel_criteria_destroy(tamsel_criteria* list) {
    // The owner's destructor frees the list, and null is harmless.
    const std::unique_ptr<tamsel_criteria> owned(list);
}

tamsel_status tamsel_criteria_add(tamsel_criteria* list, const uint16_t* name, size_t name_length,
                                  uint32_t initial_value, size_t* index) {
    return addCriterion(
        list, [&] { return text(name, name_length); }, initial_value, index);
}

tamsel_status tamsel_criteria_add_utf8(tamsel_criteria* list, const char* name,
                                       uint32_t initial_value, size_t* index) {
    return addCriterion(
        list, [&] { return utf8Argument(name); }, initial_value, index);
}

tamsel_status tamsel_criteria_add_value(tamsel_criteria* list, size_t index, const uint16_t* value,
                                        size_t value_length) {
    return addValue(list, index, [&] { return text(value, value_length); });
}

tamsel_status tamsel_criteria_add_value_utf8(tamsel_criteria* list, size_t index,
                                             const char* value) {
    return addValue(list, index, [&] { return utf8Argument(value); });
}

tamsel_status tamsel_manager_create(const uint16_t* configuration_file,
                                    size_t configuration_file_length,
                                    const tamsel_criteria* criteria, tamsel_log_function logger,
                                    void* context, tamsel_manager** manager) {
    // The braces fill HostLogger by position: UTF-16 logger, UTF-8 logger, record logger, context.
    // Reordering its fields would break these calls.
    return createManager([&] { return text(configuration_file, configuration_file_length); },
                         criteria, {logger, nullptr, nullptr, context}, manager);
}

tamsel_status tamsel_manager_create_utf8(const char* configuration_file,
                                         const tamsel_criteria* criteria,
                                         tamsel_log_function logger, void* context,
                                         tamsel_manager** manager) {
    // Only the path is UTF-8 here; the logger takes the same slot and type as in
    // tamsel_manager_create.
    return createManager([&] { return utf8Argument(configuration_file); }, criteria,
                         {logger, nullptr, nullptr, context}, manager);
}

tamsel_status tamsel_manager_options_init(tamsel_manager_options* options, unsigned int version) {
    return guarded([&] {
        // Called for its exceptions alone: with an unknown version, nothing is written to the
        // host's structure.
        static_cast<void>(checkedOptions(options, version));
        *options = tamsel_manager_options{};
        // Set after the reset, which would otherwise overwrite it.
        options->version = version;
    });
}

tamsel_status tamsel_manager_create_with_options(const tamsel_manager_options* options,
                                                 tamsel_manager** manager) {
    // Repeated from createManager because a refusal below returns before createManager is reached.
    if (manager != nullptr) {
        *manager = nullptr;
    }
    const tamsel_status refusal = guarded([&] {
        // The 0 merely avoids reading through null; the null check comes first in checkedOptions
        // and decides the error.
        const tamsel_manager_options& checked =
            checkedOptions(options, options != nullptr ? options->version : 0);
        // Counts the callbacks set: none or one passes, while logger together with logger_record
        // gives 2 and is refused.
        const int loggers = (checked.logger != nullptr ? 1 : 0) +
                            (checked.logger_utf8 != nullptr ? 1 : 0) +
                            (checked.logger_record != nullptr ? 1 : 0);
        if (loggers > 1) {
            throw argumentError("Supplied options set more than one logger");
        }
        // The bytes are not converted, so the limit is maxBytes itself, not a third of it. The
        // UTF-16 length is checked later, by textView.
        if (checked.path != nullptr && checked.path_length > maxBytes) {
            throw argumentError(lengthOutOfRange);
        }
        if (checked.path != nullptr && checked.path_utf16 != nullptr) {
            throw argumentError("Supplied options set both paths");
        }
    });
    // Past this point `options` is known to be non-null and of a known version, so the reads below
    // need no guard.
    if (refusal != TAMSEL_OK) {
        return refusal;
    }
    const tamsel_manager::HostLogger logger{options->logger, options->logger_utf8,
                                            options->logger_record, options->context};
    if (options->path_utf16 != nullptr) {
        return createManager([&] { return text(options->path_utf16, options->path_utf16_length); },
                             options->criteria, logger, manager);
    }
    // The bytes as the platform's path, unchanged; no path is the facade's absent text.
    if (options->path == nullptr) {
        return createManager([] { return FacadeText{}; }, options->criteria, logger, manager);
    }
    // The length bounds the string, so the path needs no terminator. The callable returns a
    // filesystem path here and facade text above; createManager is a template and passes either
    // on.
    return createManager(
        [&] { return std::filesystem::path(std::string(options->path, options->path_length)); },
        options->criteria, logger, manager);
}

tamsel_status tamsel_manager_set(tamsel_manager* manager, const uint16_t* name, size_t name_length,
                                 uint32_t value) {
    return operate(manager, [&](ParameterManager& target) {
        // A view is enough, since the host's buffer stays valid for the length of this call.
        target.SetCriterionValue(textView(name, name_length), value);
    });
}

tamsel_status tamsel_manager_set_utf8(tamsel_manager* manager, const char* name, uint32_t value) {
    return operate(manager, [&](ParameterManager& target) {
        target.SetCriterionValue(utf8Argument(name), value);
    });
}

tamsel_status tamsel_manager_set_many(tamsel_manager* manager, const tamsel_assignment* assignments,
                                      size_t count) {
    return setMany(manager, assignments, count, [](const tamsel_assignment& assignment) {
        return text(assignment.name, assignment.name_length);
    });
}

tamsel_status tamsel_manager_set_many_utf8(tamsel_manager* manager,
                                           const tamsel_assignment_utf8* assignments,
                                           size_t count) {
    return setMany(manager, assignments, count, [](const tamsel_assignment_utf8& assignment) {
        return utf8Argument(assignment.name);
    });
}

tamsel_status tamsel_manager_dispose(tamsel_manager* manager) {
    // Disposes the facade manager but leaves the handle allocated; the host still has to pass it
    // to tamsel_manager_destroy.
    return operate(manager, [](ParameterManager& target) { target.Dispose(); });
}

void tamsel_manager_destroy(tamsel_manager* manager) { tamsel_manager::destroy(manager); }

tamsel_status tamsel_init_for_multithreading(void) {
    // Needs no manager and so no turn, hence guarded() directly instead of operate().
    return guarded([] { ParameterManager::InitForMultiThreading(); });
}

}  // extern "C"
