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
 * changed or removed, and the layout of tamsel_assignment and tamsel_assignment_utf8 stays
 * as it is. tamsel_version() tells which version a host has loaded.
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
 * No C++ exception ever leaves a function of this header.
 *
 * Ownership: whoever creates a handle destroys it, once, with its destroy function, which
 * accepts a null handle. A manager copies what it needs of the criteria list: the list may
 * be destroyed as soon as tamsel_manager_create returns.
 *
 * Threads: every function may be called from any thread, including a garbage-collected
 * runtime's finalizer thread and while the process exits. The operations of one manager
 * may be called from several threads: they take turns, a thread waiting for another's
 * operation to return, except while that operation is inside the manager's logger (which
 * may be waiting for the caller): then the call fails with TAMSEL_ERROR_FACADE "Another
 * operation of this manager is inside the host's logger". Calls that the logger makes on
 * its own thread run nested, as ILogger.h describes. Different managers are independent
 * once tamsel_init_for_multithreading has run. A criteria list must not be changed by two
 * threads at once, and a manager must not be destroyed while another thread calls it.
 */

#include <stddef.h>
#include <stdint.h>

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

/** A function's result: TAMSEL_OK or one of the error codes below. */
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
        UTF-8 in a `_utf8` argument, tamsel_logger_set_error outside the host's logger. */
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

/** The library's version, major * 10000 + minor * 100 + patch. */
TAMSEL_C_API uint32_t tamsel_version(void);

/** The message of the last error raised on this thread, as NUL-terminated UTF-8 (an
    embedded NUL of the message ends it early), or "" when there was none. The message is
    kept whole, whatever its length (but by a call made after the thread's thread-local
    objects were destroyed, or when memory runs out: then its first 1023 UTF-16 units,
    cut at a character's boundary). The text stays valid until the next call of this
    interface on this thread, and at most until the thread's thread-local objects are
    destroyed. */
TAMSEL_C_API const char* tamsel_last_error_utf8(void);

/** The message of the last error raised on this thread, as UTF-16 (embedded NULs included,
    and a NUL after it); its length in code units is stored in `*length` (when `length` is
    not null). Valid as tamsel_last_error_utf8's. */
TAMSEL_C_API const uint16_t* tamsel_last_error(size_t* length);

/** Gives the message of the error that the host's logger is about to report by returning
    non-zero. Only meaningful within a call of a tamsel_log_function, on its thread (the
    innermost one, when calls nest): elsewhere, or with a null message, it fails with
    TAMSEL_ERROR_ARGUMENT. A later call within the same callback replaces the message. */
TAMSEL_C_API tamsel_status tamsel_logger_set_error(const uint16_t* message, size_t length);
/** As tamsel_logger_set_error, with the message as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_logger_set_error_utf8(const char* message);

/** Creates an empty criteria list in `*list`. */
TAMSEL_C_API tamsel_status tamsel_criteria_create(tamsel_criteria** list);

/** Destroys a criteria list; a null `list` is ignored. */
TAMSEL_C_API void tamsel_criteria_destroy(tamsel_criteria* list);

/** Appends a criterion named `name` with the initial state `initial_value`; its position in
    the list (from 0) is stored in `*index` when `index` is not null. An absent name is kept,
    and refused by tamsel_manager_create as the facade refuses it. */
TAMSEL_C_API tamsel_status tamsel_criteria_add(tamsel_criteria* list, const uint16_t* name,
                                               size_t name_length, uint32_t initial_value,
                                               size_t* index);
/** As tamsel_criteria_add, with the name as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_criteria_add_utf8(tamsel_criteria* list, const char* name,
                                                    uint32_t initial_value, size_t* index);

/** Appends the literal `value` to the criterion at `index` (numbered from 0 in the order
    added, as CriterionDescription::AddValue). */
TAMSEL_C_API tamsel_status tamsel_criteria_add_value(tamsel_criteria* list, size_t index,
                                                     const uint16_t* value, size_t value_length);
/** As tamsel_criteria_add_value, with the literal as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_criteria_add_value_utf8(tamsel_criteria* list, size_t index,
                                                          const char* value);

/** Creates a manager for `configuration_file` with the criteria of `criteria` (which may be
    null: the facade then refuses it) and starts it, as ParameterManager's constructor does.
    `logger` may be null: then nothing is logged. `context` is passed to each call of
    `logger` and must stay valid until the manager is released. On success the manager is
    stored in `*manager`; on failure `*manager` is set to null and nothing needs releasing. */
TAMSEL_C_API tamsel_status tamsel_manager_create(const uint16_t* configuration_file,
                                                 size_t configuration_file_length,
                                                 const tamsel_criteria* criteria,
                                                 tamsel_log_function logger, void* context,
                                                 tamsel_manager** manager);
/** As tamsel_manager_create, with the path as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_manager_create_utf8(const char* configuration_file,
                                                      const tamsel_criteria* criteria,
                                                      tamsel_log_function logger, void* context,
                                                      tamsel_manager** manager);

/** ParameterManager::SetCriterionValue. */
TAMSEL_C_API tamsel_status tamsel_manager_set(tamsel_manager* manager, const uint16_t* name,
                                              size_t name_length, uint32_t value);
/** As tamsel_manager_set, with the name as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_manager_set_utf8(tamsel_manager* manager, const char* name,
                                                   uint32_t value);

/** ParameterManager::SetCriterionValues: `count` assignments as one update (one event, one
    application of the configurations); nothing is set when a name is absent or unknown.
    `assignments` may be null when `count` is 0 (nothing is set or applied). */
TAMSEL_C_API tamsel_status tamsel_manager_set_many(tamsel_manager* manager,
                                                   const tamsel_assignment* assignments,
                                                   size_t count);
/** As tamsel_manager_set_many, with the names as NUL-terminated UTF-8. */
TAMSEL_C_API tamsel_status tamsel_manager_set_many_utf8(tamsel_manager* manager,
                                                        const tamsel_assignment_utf8* assignments,
                                                        size_t count);

/** ParameterManager::Dispose: releases the connector; idempotent. The handle stays valid
    (later operations fail with the facade's "disposed" error) until destroyed. */
TAMSEL_C_API tamsel_status tamsel_manager_dispose(tamsel_manager* manager);

/** Releases the manager if it was not disposed, then frees the handle; a null `manager` is
    ignored. Never fails: an error of the release is reported through Diagnostics. Called
    from within the manager's own logger, it is carried out when the outermost call of the
    manager returns (on a core library's thread while no call runs, on a thread of the
    library's, at once); the handle must not be used after the call. */
TAMSEL_C_API void tamsel_manager_destroy(tamsel_manager* manager);

/** ParameterManager::InitForMultiThreading. */
TAMSEL_C_API tamsel_status tamsel_init_for_multithreading(void);

#ifdef __cplusplus
}
#endif

#endif
