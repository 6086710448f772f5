#ifndef TAMSELFACADE_TAMSEL_H
#define TAMSELFACADE_TAMSEL_H

/**
 * @file
 * @brief The facade's C interface, for hosts that are not C++ programs.
 *
 * The same facade as <TamselFacade/ParameterManager.h>, behind opaque handles and status
 * codes. It compiles as C99 and as C++.
 *
 * ABI promise: within a major version, functions and status codes are added, never
 * changed or removed, the layout of tamsel_assignment and tamsel_assignment_utf8 stays as
 * it is, and tamsel_manager_options only grows at its end (its `version` tells which fields
 * a host knows). TAMSEL_VERSION_MAJOR, TAMSEL_VERSION_MINOR and TAMSEL_VERSION_PATCH give
 * the version of the header; tamsel_version() tells which version a host has loaded.
 *
 * Text: UTF-16 as a pointer and a length in code units, so that embedded NULs stay text.
 * A null pointer is absent text (the facade's null string); a non-null pointer with length
 * 0 is empty text. Each function that takes text has a `_utf8` variant that takes
 * NUL-terminated UTF-8, where a null pointer is likewise absent text. Text is only read
 * during the call.
 *
 * Errors: every function that can fail returns a tamsel_status, TAMSEL_OK (0) on success.
 * On failure the message of the error can be read, on the failing thread, with
 * tamsel_last_error_utf8() or tamsel_last_error(); a successful call leaves it as it was.
 * No C++ exception ever leaves a function of this header. tamsel_status_name() names a
 * status. What cannot be returned as an error goes to the diagnostics handler
 * (tamsel_set_diagnostics_handler), standard error by default.
 *
 * Ownership: whoever creates a handle destroys it, once, with its destroy function, which
 * accepts a null handle. A manager copies what it needs of the criteria list: the list may
 * be destroyed as soon as tamsel_manager_create returns.
 *
 * Threads: every function may be called from any thread, including a garbage-collected
 * runtime's finalizer thread and while the process exits. The operations of one manager
 * may be called from several threads: they take turns, a thread waiting for another's
 * operation to return, except while that operation is inside the manager's logger (which
 * may be waiting for the caller), or when the call is made from within the manager's logger
 * on a core library's thread (the operation may be waiting for that thread): then the call
 * fails with TAMSEL_ERROR_FACADE "Another operation of this manager is inside the host's
 * logger". Calls that the logger makes on its own thread run nested, as ILogger.h
 * describes. Different managers are independent once tamsel_init_for_multithreading has
 * run. A criteria list must not be changed by two threads at once, and a manager must not
 * be destroyed while another thread calls it.
 */

#include <stddef.h>
#include <stdint.h>

#include <TamselFacade/Version.h>

/** Marks the functions that the library exports (and only those are exported). */
#if defined(_WIN32)
#if defined(TAMSEL_C_EXPORTS)
#define TAMSEL_C_API __declspec(dllexport)
#else
#define TAMSEL_C_API __declspec(dllimport)
#endif
#else
#define TAMSEL_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A function's result: TAMSEL_OK or one of the error codes below; tamsel_status_name()
    names it. */
typedef int tamsel_status;

enum {
    /** Success. */
    TAMSEL_OK = 0,
    /** The facade refused the call (TamselException): its message is the facade's own. */
    TAMSEL_ERROR_FACADE = 1,
    /** The host's logger returned non-zero; the message is the one it set with
        tamsel_logger_set_error (or a generic one if it set none). */
    TAMSEL_ERROR_LOGGER = 2,
    /** The core library raised an error; the message is its text. */
    TAMSEL_ERROR_CORE = 3,
    /** Memory ran out. */
    TAMSEL_ERROR_NO_MEMORY = 4,
    /** An argument that this interface itself checks was wrong: a null handle or output
        pointer, an index out of range, null assignments with a non-zero count, ill-formed
        UTF-8 in a `_utf8` argument, a length that no array or text can have,
        tamsel_logger_set_error outside the host's logger. */
    TAMSEL_ERROR_ARGUMENT = 5
};

/** A list of criterion descriptions, to create a manager from. */
typedef struct tamsel_criteria tamsel_criteria;

/** A parameter manager: one core-library connector for one configuration file. */
typedef struct tamsel_manager tamsel_manager;

/**
 * The host's logger. Receives one entry: `is_warning` is non-zero for a warning, zero for
 * information; `text` holds `length` UTF-16 code units (not NUL-terminated).
 * Returns 0 when the entry was taken; non-zero makes the facade treat the entry as refused
 * and raise the host logger's error (TAMSEL_ERROR_LOGGER) where ParameterManager would
 * propagate an exception of ILogger::Log. Before returning non-zero, the logger may give the
 * error's message with tamsel_logger_set_error.
 * It may be called from any thread, including the core library's, but never by two threads
 * at once for one manager; it may call this interface (another operation of the same
 * manager included, which then runs nested, as ILogger.h describes).
 */
typedef int (*tamsel_log_function)(void* context, int is_warning, const uint16_t* text,
                                   size_t length);

/** One assignment of a batch update: a criterion's name (UTF-16) and its new state. */
typedef struct tamsel_assignment {
    const uint16_t* name; /**< the criterion's name; null for absent text */
    size_t name_length;   /**< the name's length in code units */
    uint32_t value;       /**< the new state, as tamsel_manager_set takes it */
} tamsel_assignment;

/** One assignment of a batch update, with the name as NUL-terminated UTF-8. */
typedef struct tamsel_assignment_utf8 {
    const char* name; /**< the criterion's name; null for absent text */
    uint32_t value;   /**< the new state, as tamsel_manager_set takes it */
} tamsel_assignment_utf8;

/**
 * The host's logger, when it takes entries as UTF-8 (tamsel_manager_options::logger_utf8):
 * as tamsel_log_function, with `text` holding the entry as `length` bytes of well-formed
 * UTF-8 (not NUL-terminated; an embedded NUL is text). The facade converts each entry once,
 * before the call.
 */
typedef int (*tamsel_log_utf8_function)(void* context, int is_warning, const char* text,
                                        size_t length);

/**
 * Receives the facade's diagnostic reports (see tamsel_set_diagnostics_handler): `message`
 * holds one report as `length` bytes of UTF-8, on one line, without a prefix (and with a
 * NUL after them). It runs on the thread that made the report, never while the facade holds
 * a lock or the thread holds a manager's turn (see Threads above); it may call this
 * interface, but a report it causes is written to standard error instead of reaching it
 * again.
 */
typedef void (*tamsel_diagnostics_function)(void* context, const char* message, size_t length);

/** tamsel_log_record::answer as the facade sets it before each offer of an entry: the entry
    has not reached the host's logger (yet). */
#define TAMSEL_LOG_NOT_REACHED (-1)

/** How many times the facade offers one entry to a tamsel_log_record_function that leaves
    the answer at TAMSEL_LOG_NOT_REACHED, before it takes the entry as refused. */
#define TAMSEL_LOG_MAX_OFFERS 1000

/**
 * One entry for a tamsel_log_record_function, and the logger's answer. The facade fills
 * every field anew before each offer, so a logger that changed one sees the entry again.
 */
typedef struct tamsel_log_record {
    /** The context given with the logger (tamsel_manager_options::context). */
    void* context;
    /** Non-zero for a warning, zero for information. */
    int is_warning;
    /** The entry's `length` UTF-16 code units (not NUL-terminated). */
    const uint16_t* text;
    /** The entry's length in code units. */
    size_t length;
    /** TAMSEL_LOG_NOT_REACHED when the logger is called; the logger sets 0 when it took the
        entry, any other value when it refuses it (as tamsel_log_function's result). */
    int answer;
} tamsel_log_record;

/**
 * The host's logger, when it takes each entry as one record
 * (tamsel_manager_options::logger_record): for runtimes in which the call may be stopped
 * before the host's code runs, such as one that raises a pending interrupt there.
 * Setting `record->answer` is the logger's result, as tamsel_log_function returns it. When
 * the logger returns with the answer still TAMSEL_LOG_NOT_REACHED, the entry did not reach
 * it, and the facade offers the same entry again at once, up to TAMSEL_LOG_MAX_OFFERS times
 * in all; after that, the entry counts as refused (TAMSEL_ERROR_LOGGER "The host logger did
 * not answer the entry", or the message the logger gave with tamsel_logger_set_error).
 * A logger that stops within its own handling of the entry may get it twice: re-offering
 * keeps an entry that might be lost otherwise. Threads and re-entry as for
 * tamsel_log_function.
 */
typedef void (*tamsel_log_record_function)(tamsel_log_record* record);

/** The version of tamsel_manager_options that this header describes. */
#define TAMSEL_MANAGER_OPTIONS_VERSION 1

/**
 * What tamsel_manager_create_with_options needs to create a manager. Fill it with
 * tamsel_manager_options_init, then set the fields that apply: a later version of the
 * library adds fields at the end, and the version tells it which ones a host knows.
 */
typedef struct tamsel_manager_options {
    /** TAMSEL_MANAGER_OPTIONS_VERSION, set by tamsel_manager_options_init. */
    unsigned int version;
    /** The configuration file's path as the platform's bytes (on POSIX systems, what
        open() takes), handed to the core library unchanged: no white space is trimmed and
        no encoding converted. Null: no path (the facade refuses it). */
    const char* path;
    /** The path's length in bytes; the path must hold no NUL byte. */
    size_t path_length;
    /** The criteria to register; null is refused by the facade. Only read during the
        call: the manager works on a copy. */
    const tamsel_criteria* criteria;
    /** The host's logger taking UTF-16 entries, or null. */
    tamsel_log_function logger;
    /** The host's logger taking UTF-8 entries, or null; at most one of the two is set. */
    tamsel_log_utf8_function logger_utf8;
    /** Passed to each call of the logger; must stay valid until the manager is released. */
    void* context;
    /** The host's logger taking each entry as a record, or null; at most one of the three
        loggers is set. */
    tamsel_log_record_function logger_record;
    /** The configuration file's path as UTF-16 text instead of `path` (which must be null
        then), taken as tamsel_manager_create takes it: trimmed of white space, and refused
        when it holds a lone surrogate. Null: `path` applies. */
    const uint16_t* path_utf16;
    /** The text's length in code units. */
    size_t path_utf16_length;
} tamsel_manager_options;

/**
 * The library's version.
 * @return major * 10000 + minor * 100 + patch of the library that is loaded, which may be
 *         newer than the TAMSEL_VERSION_MAJOR, TAMSEL_VERSION_MINOR and TAMSEL_VERSION_PATCH
 *         of the header a host was compiled with: that of its release, which a development
 *         build after it shares (the packages, `tamsel --version` and the bindings' own
 *         versions tell the two apart: 0.1.0+12.gabc1234). Within one major version, a
 *         larger number has every function of a smaller one.
 */
TAMSEL_C_API uint32_t tamsel_version(void);

/**
 * The name of a status code.
 * @param status a status returned by a function of this interface.
 * @return the code's name as a static string ("TAMSEL_OK", "TAMSEL_ERROR_FACADE", ...), or
 *         "unknown status" for a value that is no status of this version.
 */
TAMSEL_C_API const char* tamsel_status_name(tamsel_status status);

/**
 * The message of the last error raised on this thread, as UTF-8.
 *
 * The message is kept whole, whatever its length (but by a call made after the thread's
 * thread-local objects were destroyed, or when memory runs out: then its first 1023 UTF-16
 * units, cut at a character's boundary). It is well-formed UTF-8 and says the same
 * characters as tamsel_last_error(): bytes of the core library's text that are not UTF-8
 * read as U+FFFD in both, and a lone surrogate that the UTF-16 form quotes from the host's
 * text reads as U+FFFD here.
 * @return the message, NUL-terminated (an embedded NUL of the message ends it early), or ""
 *         when there was none. Valid until the next call of this interface on this thread,
 *         and at most until the thread's thread-local objects are destroyed.
 */
TAMSEL_C_API const char* tamsel_last_error_utf8(void);

/**
 * The message of the last error raised on this thread, as UTF-16.
 * @param[out] length receives the message's length in code units; may be null.
 * @return the message, embedded NULs included, with a NUL after it; valid as
 *         tamsel_last_error_utf8()'s.
 */
TAMSEL_C_API const uint16_t* tamsel_last_error(size_t* length);

/**
 * Gives the message of the error that the host's logger is about to report by returning
 * non-zero. A later call within the same callback replaces the message.
 * @param message the message, UTF-16; not null.
 * @param length the message's length in code units.
 * @return TAMSEL_OK; TAMSEL_ERROR_ARGUMENT outside a call of the host's logger on this
 *         thread (only the innermost one counts, when calls nest), for a null message, or
 *         for a length that no text can have.
 */
TAMSEL_C_API tamsel_status tamsel_logger_set_error(const uint16_t* message, size_t length);
/**
 * As tamsel_logger_set_error, with the message as NUL-terminated UTF-8.
 * @param message the message; not null, well-formed UTF-8.
 * @return as tamsel_logger_set_error; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_logger_set_error_utf8(const char* message);

/**
 * Routes the facade's diagnostic reports to `function`, for the whole process.
 *
 * Reports tell what happened where no error could be returned: a log entry that the host's
 * logger refused and that is dropped, an error of a release after a failed construction, a
 * broken internal invariant. Reports of one kind that come in a burst are summarised: the
 * first, then one report of how many followed. This is the channel that the C++ interface
 * sets with TamselFacade::Diagnostics::SetAssertionHandler; the last one set wins.
 * Safe to call from any thread, also while reports are being made.
 * @param function the handler, or null to restore the default, which writes each report as
 *        one line to standard error.
 * @param context passed to each call of `function`; must stay valid until another handler
 *        replaces this one.
 */
TAMSEL_C_API void tamsel_set_diagnostics_handler(tamsel_diagnostics_function function,
                                                 void* context);

/**
 * Creates an empty criteria list.
 * @param[out] list receives the list, to be destroyed with tamsel_criteria_destroy; set to
 *        null on failure.
 * @return TAMSEL_OK; TAMSEL_ERROR_ARGUMENT for a null `list`; TAMSEL_ERROR_NO_MEMORY.
 */
TAMSEL_C_API tamsel_status tamsel_criteria_create(tamsel_criteria** list);

/**
 * Destroys a criteria list.
 * @param list the list; null is ignored.
 */
TAMSEL_C_API void tamsel_criteria_destroy(tamsel_criteria* list);

/**
 * Appends a criterion to the list. An absent name is kept, and refused by the creation of
 * a manager as the facade refuses it.
 * @param list the list.
 * @param name the criterion's name, UTF-16; null for absent text.
 * @param name_length the name's length in code units.
 * @param initial_value the state the criterion takes when it is registered.
 * @param[out] index receives the criterion's position in the list (from 0); may be null.
 * @return TAMSEL_OK; TAMSEL_ERROR_ARGUMENT for a null `list` or a length that no text can
 *         have; TAMSEL_ERROR_NO_MEMORY.
 */
TAMSEL_C_API tamsel_status tamsel_criteria_add(tamsel_criteria* list, const uint16_t* name,
                                               size_t name_length, uint32_t initial_value,
                                               size_t* index);
/**
 * As tamsel_criteria_add, with the name as NUL-terminated UTF-8.
 * @return as tamsel_criteria_add; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_criteria_add_utf8(tamsel_criteria* list, const char* name,
                                                    uint32_t initial_value, size_t* index);

/**
 * Appends a literal to a criterion of the list, as CriterionDescription::AddValue: the
 * literals are numbered from 0 in the order added. An absent literal is kept, and refused
 * by the creation of a manager.
 * @param list the list.
 * @param index the criterion's position in the list.
 * @param value the literal, UTF-16; null for absent text.
 * @param value_length the literal's length in code units.
 * @return TAMSEL_OK; TAMSEL_ERROR_FACADE "The value '<value>' of criterion '<name>' has
 *         alread been added" for a literal the criterion has (the list is then unchanged);
 *         TAMSEL_ERROR_ARGUMENT for a null `list`, an index out of range or a length that
 *         no text can have; TAMSEL_ERROR_NO_MEMORY.
 */
TAMSEL_C_API tamsel_status tamsel_criteria_add_value(tamsel_criteria* list, size_t index,
                                                     const uint16_t* value, size_t value_length);
/**
 * As tamsel_criteria_add_value, with the literal as NUL-terminated UTF-8.
 * @return as tamsel_criteria_add_value; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_criteria_add_value_utf8(tamsel_criteria* list, size_t index,
                                                          const char* value);

/**
 * Creates a manager and starts it, as ParameterManager's constructor does: registers the
 * criteria of the list, in order, with a core-library connector for the configuration file.
 * The manager copies what it needs of the list, first: the list may change or be destroyed
 * at any time after that, from the logger too.
 * @param configuration_file the configuration file's path, UTF-16 (white space at both ends
 *        is trimmed, and the path ends at its first NUL, as all text handed to the core
 *        does); null for absent text. tamsel_manager_create_with_options takes the
 *        platform's bytes instead.
 * @param configuration_file_length the path's length in code units.
 * @param criteria the criteria; null is refused by the facade.
 * @param logger the host's logger, or null: then nothing is logged.
 * @param context passed to each call of `logger`; must stay valid until the manager is
 *        released.
 * @param[out] manager receives the manager, to be destroyed with tamsel_manager_destroy; set
 *        to null on failure, when nothing needs releasing.
 * @return TAMSEL_OK; TAMSEL_ERROR_FACADE as the constructor (a null list, an absent path,
 *         name or literal, a repeated name), and "Supplied configuration file is not
 *         well-formed UTF-16" for a path with a lone surrogate, which would name another
 *         file; TAMSEL_ERROR_CORE
 *         when the core fails to start; TAMSEL_ERROR_LOGGER when the logger refused an
 *         entry; TAMSEL_ERROR_ARGUMENT for a null `manager` or a length that no text can
 *         have; TAMSEL_ERROR_NO_MEMORY.
 */
TAMSEL_C_API tamsel_status tamsel_manager_create(const uint16_t* configuration_file,
                                                 size_t configuration_file_length,
                                                 const tamsel_criteria* criteria,
                                                 tamsel_log_function logger, void* context,
                                                 tamsel_manager** manager);
/**
 * As tamsel_manager_create, with the path as NUL-terminated UTF-8.
 * @return as tamsel_manager_create; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_manager_create_utf8(const char* configuration_file,
                                                      const tamsel_criteria* criteria,
                                                      tamsel_log_function logger, void* context,
                                                      tamsel_manager** manager);

/**
 * Fills `options` with the defaults of the given version: no path, no criteria, no logger.
 * @param[out] options the options to fill.
 * @param version TAMSEL_MANAGER_OPTIONS_VERSION.
 * @return TAMSEL_OK; TAMSEL_ERROR_ARGUMENT for a null `options` or a version that this
 *         library does not know.
 */
TAMSEL_C_API tamsel_status tamsel_manager_options_init(tamsel_manager_options* options,
                                                       unsigned int version);

/**
 * Creates a manager and starts it, as tamsel_manager_create, from options that
 * tamsel_manager_options_init filled.
 * @param options the options.
 * @param[out] manager receives the manager; set to null on failure.
 * @return as tamsel_manager_create, and TAMSEL_ERROR_FACADE "Supplied configuration file
 *         holds a NUL character" for a path that the core would cut short;
 *         TAMSEL_ERROR_ARGUMENT for null `options`, a version that this library does not
 *         know, more than one logger set, both paths set, or a length that no path can
 *         have.
 */
TAMSEL_C_API tamsel_status tamsel_manager_create_with_options(const tamsel_manager_options* options,
                                                              tamsel_manager** manager);

/**
 * Sets a criterion's state and applies the configurations, as
 * ParameterManager::SetCriterionValue.
 * @param manager the manager.
 * @param name the criterion's name, UTF-16; null for absent text.
 * @param name_length the name's length in code units.
 * @param value the new state (passed bit for bit as a signed 32-bit state).
 * @return TAMSEL_OK; TAMSEL_ERROR_FACADE "Object is disposed.", "Supplied criterion name is
 *         null" or "Unknown criterion : '<name>'"; TAMSEL_ERROR_CORE; TAMSEL_ERROR_LOGGER;
 *         TAMSEL_ERROR_ARGUMENT for a null `manager` or a length that no text can have;
 *         TAMSEL_ERROR_NO_MEMORY.
 */
TAMSEL_C_API tamsel_status tamsel_manager_set(tamsel_manager* manager, const uint16_t* name,
                                              size_t name_length, uint32_t value);
/**
 * As tamsel_manager_set, with the name as NUL-terminated UTF-8.
 * @return as tamsel_manager_set; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_manager_set_utf8(tamsel_manager* manager, const char* name,
                                                   uint32_t value);

/**
 * Sets several criteria as one update (one event, one application of the configurations),
 * as ParameterManager::SetCriterionValues: nothing is set when a name is absent or unknown.
 * @param manager the manager.
 * @param assignments `count` assignments; may be null when `count` is 0 (then nothing is
 *        set or applied).
 * @param count the number of assignments.
 * @return as tamsel_manager_set, for the first name that fails; TAMSEL_ERROR_ARGUMENT for
 *         null `assignments` with a non-zero count, or a count or name length that no
 *         array or text can have.
 */
TAMSEL_C_API tamsel_status tamsel_manager_set_many(tamsel_manager* manager,
                                                   const tamsel_assignment* assignments,
                                                   size_t count);
/**
 * As tamsel_manager_set_many, with the names as NUL-terminated UTF-8.
 * @return as tamsel_manager_set_many; TAMSEL_ERROR_ARGUMENT for ill-formed UTF-8 too.
 */
TAMSEL_C_API tamsel_status tamsel_manager_set_many_utf8(tamsel_manager* manager,
                                                        const tamsel_assignment_utf8* assignments,
                                                        size_t count);

/**
 * Releases the manager's connector, as ParameterManager::Dispose; idempotent. The handle
 * stays valid (later operations fail with "Object is disposed.") until destroyed.
 * @param manager the manager.
 * @return TAMSEL_OK; TAMSEL_ERROR_CORE or TAMSEL_ERROR_LOGGER for an error of the release;
 *         TAMSEL_ERROR_ARGUMENT for a null `manager`.
 */
TAMSEL_C_API tamsel_status tamsel_manager_dispose(tamsel_manager* manager);

/**
 * Releases the manager if it was not disposed, then frees the handle. Never fails: an error
 * of the release is reported through the diagnostics handler
 * (tamsel_set_diagnostics_handler). Called from within the manager's own logger, it is
 * carried out when the outermost call of the manager returns (on a core library's thread
 * while no call runs, on a thread of the library's, at once); the handle must not be used
 * after the call.
 * @param manager the manager; null is ignored.
 */
TAMSEL_C_API void tamsel_manager_destroy(tamsel_manager* manager);

/**
 * Prepares the core library for managers used from several threads, as
 * ParameterManager::InitForMultiThreading; call it before doing so.
 * @return TAMSEL_OK; TAMSEL_ERROR_CORE when the core library fails.
 */
TAMSEL_C_API tamsel_status tamsel_init_for_multithreading(void);

#ifdef __cplusplus
}
#endif

#endif
