/* The C interface as a C99 host uses it, on the scripted core (CoreScript.h): each status,
   absent and empty text, embedded NULs, the core's errors, the host logger's refusals and
   re-entry, and several threads at once. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <TamselFacade/tamsel.h>

#include "Checks.h"
#include "CoreScript.h"

/* ASCII as UTF-16, for the tests' texts. */
typedef struct {
    /* Room for more than the longest message compared here, which has 1023 units. */
    uint16_t units[2048];
    size_t length;
} text16;

/* The text is not NUL-terminated: `length` alone marks its end, and a longer input is cut at 2048
   units. The cast through unsigned char keeps a byte above 0x7F from being sign-extended, so 0xE9
   would become 0x00E9 and not 0xFFE9. */
static text16 ascii16(const char* ascii) {
    text16 text;
    text.length = 0;
    while (ascii[text.length] != '\0' && text.length < sizeof text.units / sizeof text.units[0]) {
        text.units[text.length] = (uint16_t)(unsigned char)ascii[text.length];
        ++text.length;
    }
    return text;
}

/* The last error equals `expected` (ASCII) in both of its forms. */
static int last_error_is(const char* expected) {
    /* Starts at a value that no expected text has as its length, so a call that failed to write it
       would be noticed. */
    size_t length = 99;
    const uint16_t* units = tamsel_last_error(&length);
    const text16 wanted = ascii16(expected);
    /* The lengths are compared before units[length] is read and before the memcmp below, which
       therefore stays within both buffers. The unit after the text must be a terminating zero,
       which the length does not count. */
    if (strcmp(tamsel_last_error_utf8(), expected) != 0 || length != wanted.length ||
        units[length] != 0) {
        fprintf(stderr, "last error: \"%s\", expected \"%s\"\n", tamsel_last_error_utf8(),
                expected);
        return 0;
    }
    return memcmp(units, wanted.units, length * sizeof units[0]) == 0;
}

/* A criterion that was never set gives false even when `expected` is 0, because the lookup's
   result is tested before the state. */
static int state_is(const char* criterion, int32_t expected) {
    int32_t state = 0;
    return core_script_state_of(criterion, &state) && state == expected;
}

/* Mode {Off, On} starting at 1, Power starting at 0. */
static tamsel_criteria* mode_and_power(void) {
    /* Criteria are numbered in the order of adding, so Mode is 0 and Power is 1. Power gets no
       named values, and the tests set it to numbers such as 7 or 9. The caller owns the returned
       list and destroys it. */
    tamsel_criteria* list = NULL;
    size_t index = 99;
    const text16 power = ascii16("Power");
    CHECK(tamsel_criteria_create(&list) == TAMSEL_OK);
    CHECK(tamsel_criteria_add_utf8(list, "Mode", 1, &index) == TAMSEL_OK && index == 0);
    CHECK(tamsel_criteria_add_value_utf8(list, 0, "Off") == TAMSEL_OK);
    CHECK(tamsel_criteria_add_value_utf8(list, 0, "On") == TAMSEL_OK);
    /* Added through the UTF-16 function while Mode went through the UTF-8 one, so both forms have
       to work on the same list. */
    CHECK(tamsel_criteria_add(list, power.units, power.length, 0, &index) == TAMSEL_OK &&
          index == 1);
    return list;
}

/* What the host's logger received, and what it is told to do. */
typedef struct {
    int entries;
    int last_was_warning;
    char last[256];
    int refuse;              /* return non-zero */
    const char* refusal;     /* the message given before refusing, or NULL */
    tamsel_manager* manager; /* for the re-entering moves */
    int set_from_within;     /* set Power to 9 from within each entry */
    int dispose_from_within; /* dispose the manager from within an entry */
    int destroy_from_within; /* destroy the manager from within the entries that follow */
    tamsel_status nested;    /* the status of the nested call */
} host_log;

static int log_entry(void* context, int is_warning, const uint16_t* text, size_t length) {
    host_log* log = (host_log*)context;
    size_t index;
    for (index = 0; index < length && index + 1 < sizeof log->last; ++index) {
        log->last[index] = text[index] < 0x80 ? (char)text[index] : '?';
    }
    log->last[index] = '\0';
    log->last_was_warning = is_warning;
    ++log->entries;
    if (log->set_from_within) {
        log->set_from_within = 0;
        log->nested = tamsel_manager_set_utf8(log->manager, "Power", 9);
    }
    if (log->dispose_from_within) {
        log->dispose_from_within = 0;
        log->nested = tamsel_manager_dispose(log->manager);
    }
    if (log->destroy_from_within) {
        tamsel_manager_destroy(log->manager);
    }
    if (log->refuse) {
        if (log->refusal != NULL) {
            CHECK(tamsel_logger_set_error_utf8(log->refusal) == TAMSEL_OK);
        }
        return 1;
    }
    return 0;
}

/* The path is padded with a space on each side, and creation must succeed all the same. Without a
   `log` the manager gets no logger at all. */
static tamsel_manager* create(tamsel_criteria* list, host_log* log) {
    tamsel_manager* manager = NULL;
    CHECK(tamsel_manager_create_utf8(" audio.conf ", list, log != NULL ? log_entry : NULL, log,
                                     &manager) == TAMSEL_OK);
    CHECK(manager != NULL);
    if (log != NULL) {
        /* Known only once creation has returned, so the flags for re-entering must stay down until
           then: an entry logged during creation would find no manager here. */
        log->manager = manager;
    }
    return manager;
}

/* Has to run before any failing call on this thread, because a later success would not clear the
   error and the empty text could no longer be seen. */
static void test_version_and_no_error_yet(void) {
    size_t length = 99;
    CHECK(tamsel_version() == TAMSEL_TEST_VERSION);
    CHECK(strcmp(tamsel_last_error_utf8(), "") == 0);
    CHECK(tamsel_last_error(&length)[0] == 0 && length == 0);
    /* The length pointer is optional, and the text is returned without it. */
    CHECK(tamsel_last_error(NULL) != NULL);
}

static void test_arguments_the_interface_checks(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = NULL;
    /* Left uninitialised on purpose of the count: it is passed with a count of 0, so its elements
       must not be read. */
    tamsel_assignment none[1];
    const text16 name = ascii16("Mode");

    CHECK(tamsel_criteria_create(NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied output pointer is null"));
    CHECK(tamsel_criteria_add_utf8(NULL, "Mode", 0, NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied criteria list handle is null"));
    /* The list holds indexes 0 and 1, so 2 is the first one out of range. */
    CHECK(tamsel_criteria_add_value(list, 2, name.units, name.length) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Criterion index out of range"));
    /* 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte. The two other malformed
       texts below are an encoded surrogate, U+D800, and 0xFF, a byte that UTF-8 does not use. */
    CHECK(tamsel_criteria_add_utf8(list, "Mo\xC3\x28", 0, NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied text is not well-formed UTF-8"));
    CHECK(tamsel_criteria_add_value_utf8(list, 0, "\xED\xA0\x80") == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_manager_create_utf8("audio.conf", list, NULL, NULL, NULL) ==
          TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied output pointer is null"));
    CHECK(tamsel_manager_set(NULL, name.units, name.length, 0) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied manager handle is null"));
    CHECK(tamsel_manager_set_many_utf8(NULL, NULL, 0) == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_manager_dispose(NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_logger_set_error_utf8("not from a logger") == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("tamsel_logger_set_error called outside the host's logger"));

    manager = create(list, NULL);
    /* Null assignments are refused because the count is 1; with a count of 0, test_set_many passes
       NULL and succeeds. */
    CHECK(tamsel_manager_set_many(manager, NULL, 1) == TAMSEL_ERROR_ARGUMENT);
    CHECK(last_error_is("Supplied assignments are null"));
    CHECK(tamsel_manager_set_utf8(manager, "\xFF", 0) == TAMSEL_ERROR_ARGUMENT);
    /* A success leaves the last error as it was. */
    CHECK(tamsel_manager_set_many(manager, none, 0) == TAMSEL_OK);
    CHECK(last_error_is("Supplied text is not well-formed UTF-8"));
    tamsel_manager_destroy(manager);
    /* Both destroy functions must accept NULL, which lets a caller clean up without asking how far
       creation got. */
    tamsel_manager_destroy(NULL);
    tamsel_criteria_destroy(list);
    tamsel_criteria_destroy(NULL);
}

static void test_the_facades_refusals(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_criteria* unnamed = NULL;
    tamsel_manager* manager = (tamsel_manager*)&list; /* any non-null value: it is cleared */
    const text16 path = ascii16("audio.conf");

    /* A null list is the facade's refusal here, with its own status and text, and not the argument
       error that a null list handle gives in tamsel_criteria_add_utf8. */
    CHECK(tamsel_manager_create(path.units, path.length, NULL, NULL, NULL, &manager) ==
          TAMSEL_ERROR_FACADE);
    CHECK(manager == NULL);
    CHECK(last_error_is("Supplied criterion list is null"));
    /* A null pointer means absent text whatever length comes with it, so the 5 must not lead to a
       read. */
    CHECK(tamsel_manager_create(NULL, 5, list, NULL, NULL, &manager) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied configuration file is null"));
    CHECK(tamsel_manager_create_utf8(NULL, list, NULL, NULL, &manager) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied configuration file is null"));

    CHECK(tamsel_criteria_create(&unnamed) == TAMSEL_OK);
    CHECK(tamsel_criteria_add(unnamed, NULL, 0, 0, NULL) == TAMSEL_OK); /* refused later */
    /* The absent name was accepted when added and is refused only now, when the manager is built
       from the list. */
    CHECK(tamsel_manager_create_utf8("audio.conf", unnamed, NULL, NULL, &manager) ==
          TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied string is null"));
    tamsel_criteria_destroy(unnamed);

    /* The core's own text must come through unchanged as the last error. The script keeps failing
       to start, hence the reset at the end, without which later tests could not create a manager. */
    core_script_start_fails("cannot read audio.conf");
    CHECK(tamsel_manager_create_utf8("audio.conf", list, NULL, NULL, &manager) ==
          TAMSEL_ERROR_FACADE);
    CHECK(manager == NULL);
    CHECK(last_error_is("cannot read audio.conf"));
    tamsel_criteria_destroy(list);
    core_script_reset();
}

static void test_set_absent_empty_and_embedded_nul(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = create(list, NULL);
    const uint16_t nul_name[] = {'S', 'p', 0, 'x'};
    /* A non-null pointer with length 0 is an empty name, which is looked up and not found. NULL is
       an absent name and gives a different message. */
    const uint16_t empty[] = {0};
    size_t length = 0;
    const uint16_t* message = NULL;
    const text16 mode = ascii16("Mode");
    /* The list may go as soon as the manager exists. */
    tamsel_criteria_destroy(list);

    CHECK(tamsel_manager_set(manager, mode.units, mode.length, 0) == TAMSEL_OK);
    CHECK(state_is("Mode", 0));
    /* The largest unsigned value has its 32 bits all set, and the core's signed state shows the
       same bits as -1. */
    CHECK(tamsel_manager_set_utf8(manager, "Power", 4294967295U) == TAMSEL_OK);
    CHECK(state_is("Power", -1));

    CHECK(tamsel_manager_set(manager, NULL, 4, 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied criterion name is null"));
    CHECK(tamsel_manager_set_utf8(manager, NULL, 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied criterion name is null"));
    CHECK(tamsel_manager_set(manager, empty, 0, 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Unknown criterion : ''"));
    CHECK(tamsel_manager_set_utf8(manager, "", 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Unknown criterion : ''"));
    CHECK(tamsel_manager_set_utf8(manager, "Speed", 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Unknown criterion : 'Speed'"));
    /* The two bytes C3 A9 are the single unit 0xE9 in UTF-16. The text up to the name takes 21
       units and "Mod" 3 more, which puts it at index 24, with the closing quote at 25 and a length
       of 26. last_error_is compares ASCII, so the two forms are checked separately. */
    CHECK(tamsel_manager_set_utf8(manager, "Mod\xC3\xA9", 1) == TAMSEL_ERROR_FACADE);
    CHECK(strcmp(tamsel_last_error_utf8(), "Unknown criterion : 'Mod\xC3\xA9'") == 0);
    CHECK(tamsel_last_error(&length)[24] == 0xE9 && length == 26);

    /* The UTF-16 message holds the name whole; the UTF-8 one ends at its NUL. */
    CHECK(tamsel_manager_set(manager, nul_name, 4, 1) == TAMSEL_ERROR_FACADE);
    message = tamsel_last_error(&length);
    /* The name starts at index 21, so 'p' is at 22, the NUL at 23, 'x' at 24 and the closing quote
       at 25. */
    CHECK(length == 26 && message[22] == 'p' && message[23] == 0 && message[24] == 'x' &&
          message[25] == '\'');
    CHECK(strcmp(tamsel_last_error_utf8(), "Unknown criterion : 'Sp") == 0);
    /* None of the refused calls changed a state: both criteria keep what the two successful sets
       gave them. */
    CHECK(state_is("Mode", 0) && state_is("Power", -1));

    /* Disposing twice succeeds. The handle stays valid for calls, which are then refused with an
       error, until tamsel_manager_destroy. */
    CHECK(tamsel_manager_dispose(manager) == TAMSEL_OK);
    CHECK(tamsel_manager_dispose(manager) == TAMSEL_OK);
    CHECK(tamsel_manager_set(manager, mode.units, mode.length, 1) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Object is disposed."));
    tamsel_manager_destroy(manager);
}

/* A failing call on `manager` whose message is "Unknown criterion : '" + `length` times 'n'
   + "'". Returns 1 when the thread's last error is that message, cut to its first `kept`
   units (both forms). */
static int long_error_reads(tamsel_manager* manager, size_t length, size_t kept) {
    enum { longest = 6000 };
    static const char prefix[] = "Unknown criterion : '";
    char name[longest + 1];
    char expected[longest + sizeof prefix + 1];
    size_t units = 0;
    int ok = 0;
    if (length > longest) {
        return 0;
    }
    memset(name, 'n', length);
    name[length] = '\0';
    sprintf(expected, "%s%s'", prefix, name);
    if (kept < strlen(expected)) {
        expected[kept] = '\0';
    }
    ok = tamsel_manager_set_utf8(manager, name, 1) == TAMSEL_ERROR_FACADE;
    ok = tamsel_last_error(&units)[units] == 0 && units == strlen(expected) && ok &&
         strcmp(tamsel_last_error_utf8(), expected) == 0;
    if (!ok) {
        fprintf(stderr, "long error of %zu units read as %zu units, expected %zu\n",
                length + sizeof prefix, units, strlen(expected));
    }
    return ok;
}

/* A message of any length is kept whole in both forms, the longest, shorter ones after it
   and longer ones again. */
static void test_long_messages(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = create(list, NULL);
    static const size_t lengths[] = {1001, 1002, 5000, 3, 1001, 1500, 6000, 1002};
    size_t index;
    for (index = 0; index < sizeof lengths / sizeof lengths[0]; ++index) {
        CHECK(long_error_reads(manager, lengths[index], (size_t)-1));
    }

    /* UTF-16 with a character of each UTF-8 length, a surrogate pair included. */
    {
        enum { repeats = 800 };
        uint16_t name[repeats * 5];
        const uint16_t* message;
        size_t length = 0;
        size_t at;
        for (at = 0; at < repeats; ++at) {
            name[at * 5] = 'A';
            name[at * 5 + 1] = 0xE9;
            name[at * 5 + 2] = 0x540D;
            name[at * 5 + 3] = 0xD83D;
            name[at * 5 + 4] = 0xDE00;
        }
        CHECK(tamsel_manager_set(manager, name, repeats * 5, 1) == TAMSEL_ERROR_FACADE);
        message = tamsel_last_error(&length);
        CHECK(length == 21 + repeats * 5 + 1 && message[length] == 0 &&
              memcmp(message + 21, name, sizeof name) == 0 && message[length - 1] == '\'');
        CHECK(strlen(tamsel_last_error_utf8()) == 21 + repeats * (1 + 2 + 3 + 4) + 1);
    }
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
}

/* A failing call made where a thread's thread-local objects are gone: from a thread-specific
   data destructor (which runs after them, as a finalizer may), and from an atexit handler
   (after the main thread's). */
static int failed_call_reports(void) {
    tamsel_criteria* list = NULL;
    tamsel_manager* manager = NULL;
    int ok = tamsel_criteria_create(&list) == TAMSEL_OK &&
             tamsel_criteria_add_utf8(list, "Mode", 0, NULL) == TAMSEL_OK &&
             tamsel_manager_create_utf8("audio.conf", list, NULL, NULL, &manager) == TAMSEL_OK &&
             tamsel_manager_set_utf8(manager, "Late", 0) == TAMSEL_ERROR_FACADE &&
             last_error_is("Unknown criterion : 'Late'") &&
             tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_OK &&
             tamsel_manager_set_utf8(NULL, "Mode", 0) == TAMSEL_ERROR_ARGUMENT &&
             last_error_is("Supplied manager handle is null") &&
             /* The thread had a long message before: its block is freed, the fixed
                storage keeps the start of a new one. */
             long_error_reads(manager, 3000, 1023) && long_error_reads(manager, 1001, 1023);
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    return ok;
}

static pthread_key_t late_key;
/* Written by the ending thread and read by the main one after pthread_join, which orders the two
   without a lock. */
static int late_result = 0;

/* Destroys the manager it is given, as a finalizer would, then makes a failing call. */
static void late_destructor(void* value) {
    /* Comes first, so the failing calls that follow run after a manager has already been released
       in this late state. */
    tamsel_manager_destroy((tamsel_manager*)value);
    late_result = failed_call_reports();
}

static void* thread_that_ends(void* manager) {
    /* Used before, so that its thread-local objects exist and are destroyed first (a long
       message's block included). */
    CHECK(tamsel_manager_set_utf8((tamsel_manager*)manager, "Power", 5) == TAMSEL_OK);
    CHECK(long_error_reads((tamsel_manager*)manager, 2000, (size_t)-1));
    CHECK(tamsel_manager_dispose(NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(pthread_setspecific(late_key, manager) == 0);
    return NULL;
}

static void test_calls_while_a_thread_ends(void) {
    pthread_t thread;
    tamsel_criteria* list = mode_and_power();
    host_log log;
    tamsel_manager* manager = NULL;
    memset(&log, 0, sizeof log);
    /* Scripted before the manager is used, so that the thread's one successful set brings one
       entry to `log`. */
    core_script_apply_logs(0, "applied", 0);
    manager = create(list, &log); /* created here, used and destroyed by the other thread */
    tamsel_criteria_destroy(list);
    /* The key must exist before the thread starts, as the thread stores its value under it. */
    CHECK(pthread_key_create(&late_key, late_destructor) == 0);
    CHECK(pthread_create(&thread, NULL, thread_that_ends, manager) == 0);
    /* The join returns after the thread's key destructors have run, so late_result is final and
       `log`, on this stack, outlives the manager that points to it. */
    CHECK(pthread_join(thread, NULL) == 0);
    CHECK(late_result == 1);
    /* The sets made by failed_call_reports add no entry here, because its manager is created
       without a logger. */
    CHECK(state_is("Power", 5) && log.entries == 1);
    CHECK(pthread_key_delete(late_key) == 0);
    core_script_reset();
}

/* Uses _Exit because calling exit again from a handler is undefined, and the status must still
   become 1. The script is removed last, since the calls before it run on the scripted core. */
static void at_exit(void) {
    if (!failed_call_reports()) {
        fprintf(stderr, "a failing call at exit did not report its error\n");
        _Exit(1);
    }
    core_script_end();
}

static void test_set_many(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = create(list, NULL);
    const text16 mode = ascii16("Mode");
    const text16 power = ascii16("Power");
    tamsel_assignment batch[3];
    tamsel_assignment_utf8 refused[2];
    /* The script counts from its installation, which earlier tests share, so the checks compare
       with this starting point. */
    size_t before = core_script_applications();

    /* Three assignments to two criteria must lead to one application. The batch borrows the names
       from `mode` and `power`, which outlive the call. */
    batch[0].name = power.units;
    batch[0].name_length = power.length;
    batch[0].value = 7;
    batch[1].name = mode.units;
    batch[1].name_length = mode.length;
    batch[1].value = 0;
    batch[2] = batch[0];
    batch[2].value = 8; /* the later value stands */
    CHECK(tamsel_manager_set_many(manager, batch, 3) == TAMSEL_OK);
    CHECK(state_is("Mode", 0) && state_is("Power", 8));
    CHECK(core_script_applications() == before + 1);

    /* The valid assignment stands first on purpose: if names were not checked before setting, Mode
       would become 1 although the batch is refused. The check further down still finds 0 and no
       further application. */
    refused[0].name = "Mode";
    refused[0].value = 1;
    refused[1].name = "Speed";
    refused[1].value = 1;
    CHECK(tamsel_manager_set_many_utf8(manager, refused, 2) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Unknown criterion : 'Speed'"));
    refused[1].name = NULL;
    CHECK(tamsel_manager_set_many_utf8(manager, refused, 2) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Supplied criterion name is null"));
    CHECK(tamsel_manager_set_many_utf8(manager, NULL, 0) == TAMSEL_OK); /* nothing to do */
    CHECK(state_is("Mode", 0) && core_script_applications() == before + 1);

    /* With its second name valid, the same batch goes through, which shows that the name alone
       caused the refusals. */
    refused[1].name = "Power";
    CHECK(tamsel_manager_set_many_utf8(manager, refused, 2) == TAMSEL_OK);
    CHECK(state_is("Mode", 1) && state_is("Power", 1));
    CHECK(core_script_applications() == before + 2);
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
}

static void test_errors_of_the_core(void) {
    static const struct {
        enum core_script_apply what;
        tamsel_status status;
        const char* message;
    } cases[] = {
        {CORE_APPLY_THROWS_RUNTIME_ERROR, TAMSEL_ERROR_CORE, "core failed"},
        {CORE_APPLY_THROWS_BAD_ALLOC, TAMSEL_ERROR_NO_MEMORY, "Out of memory"},
        {CORE_APPLY_THROWS_NON_STD, TAMSEL_ERROR_CORE,
         "The core library raised an error that is not a std::exception"},
    };
    size_t index;
    for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        tamsel_criteria* list = NULL;
        tamsel_manager* manager = NULL;
        /* A fresh script for each case, so that the reaction of the case before does not stay in
           force. The manager of that case is already destroyed by then. */
        core_script_reset();
        /* The text goes to every case, but only the runtime error carries it; the other two must
           give the library's fixed messages. */
        core_script_apply(cases[index].what, "core failed");
        list = mode_and_power();
        manager = create(list, NULL);
        CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == cases[index].status);
        CHECK(last_error_is(cases[index].message));
        CHECK(state_is("Mode", 0)); /* set before the application failed */
        tamsel_manager_destroy(manager);
        tamsel_criteria_destroy(list);
    }
    /* Removes the last throwing reaction, which would make the sets of the next test fail. */
    core_script_reset();
}

/* The core's error text need not be UTF-8: both forms of the last error are well-formed and
   say the same characters, U+FFFD for each byte that is not UTF-8. */
static void test_an_error_text_that_is_not_utf8(void) {
    static char text[3000];
    static const char replaced[] = "bad \xEF\xBF\xBD text";
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = NULL;
    size_t lengths[2] = {0, 2500}; /* kept in the fixed buffers, and on the heap */
    size_t round;
    for (round = 0; round < 2; ++round) {
        size_t length = 0;
        const uint16_t* utf16 = NULL;
        const char* utf8 = NULL;
        memset(text, 'x', lengths[round]);
        strcpy(text + lengths[round], "bad \xFF text");
        core_script_reset();
        core_script_apply(CORE_APPLY_THROWS_RUNTIME_ERROR, text);
        manager = create(list, NULL);
        CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_ERROR_CORE);
        utf16 = tamsel_last_error(&length);
        utf8 = tamsel_last_error_utf8();
        CHECK(length == lengths[round] + 10 && utf16[length - 6] == 0xFFFD);
        CHECK(strlen(utf8) == lengths[round] + 12 && strcmp(utf8 + lengths[round], replaced) == 0);
        tamsel_manager_destroy(manager);
    }
    tamsel_criteria_destroy(list);
    core_script_reset();
}

static void test_the_host_logger(void) {
    tamsel_criteria* list = mode_and_power();
    host_log log;
    tamsel_manager* manager = NULL;
    memset(&log, 0, sizeof log);
    /* Scripted in the opposite order to the one expected: the warning arrives first although it is
       added second, so the last entry seen is "applied". */
    core_script_apply_logs(0, "applied", 0);
    core_script_apply_logs(1, "careful", 0);
    manager = create(list, &log);

    /* A warning at once, then the operation's gathered entry. */
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_OK);
    CHECK(log.entries == 2 && !log.last_was_warning && strcmp(log.last, "applied") == 0);

    /* A refusal with its own message, and one without. */
    log.refuse = 1;
    log.refusal = "the host's disk is full";
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_ERROR_LOGGER);
    CHECK(last_error_is("the host's disk is full"));
    log.refusal = NULL;
    /* The refusal gives no message this time, and the default text must appear, not the one left
       from the refusal before. */
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_ERROR_LOGGER);
    CHECK(last_error_is("The host logger refused the entry"));
    log.refuse = 0;

    /* Re-entry: a nested set from within an entry, then a dispose, which waits for the
       operation to end. */
    log.set_from_within = 1;
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_OK);
    /* The outer set was still under way when the nested one ran, and both must succeed. */
    CHECK(log.nested == TAMSEL_OK && state_is("Power", 9));
    log.dispose_from_within = 1;
    /* The nested set left TAMSEL_OK here, so without this a dispose that was never called would
       pass the check. */
    log.nested = -1;
    CHECK(tamsel_manager_set_utf8(manager, "Power", 3) == TAMSEL_OK);
    CHECK(log.nested == TAMSEL_OK && state_is("Power", 3));
    /* The set that disposed from within completed with Power at 3; the refusal starts with the
       next call. */
    CHECK(tamsel_manager_set_utf8(manager, "Power", 4) == TAMSEL_ERROR_FACADE);
    CHECK(last_error_is("Object is disposed."));
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    core_script_reset();
}

/* tamsel_manager_destroy from within the manager's own logger is carried out when the
   outermost call returns: ASan sees any use of the manager after it. */
static void test_destroy_from_within_the_logger(void) {
    static const struct {
        const char* what;
        int is_warning;
        int dispose; /* the line is the release's own entry, from a dispose */
    } cases[] = {
        {"an information line", 0, 0},
        {"a warning", 1, 0},
        {"the release's own entry", 0, 1},
    };
    size_t index;
    for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        tamsel_criteria* list = mode_and_power();
        host_log log;
        tamsel_manager* manager = NULL;
        memset(&log, 0, sizeof log);
        if (cases[index].dispose) {
            core_script_destroy_logs(cases[index].what);
        } else {
            core_script_apply_logs(cases[index].is_warning, cases[index].what, 0);
        }
        manager = create(list, &log);
        log.destroy_from_within = 1; /* each entry destroys again: later ones are the same */
        if (cases[index].dispose) {
            CHECK(tamsel_manager_dispose(manager) == TAMSEL_OK);
        } else {
            CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_OK);
            CHECK(state_is("Mode", 0));
        }
        CHECK(strcmp(log.last, cases[index].what) == 0);
        CHECK(log.entries == 1);
        tamsel_criteria_destroy(list);
        core_script_reset();
    }
}

/* The release that a deferred destroy carries out delivers its own entry, whose logger calls
   the manager again: that call nests in the destroy and is refused, and the manager is freed
   once. */
typedef struct {
    tamsel_manager* manager;
    tamsel_status nested;
} destroying_log;

static int destroy_then_call(void* context, int is_warning, const uint16_t* text, size_t length) {
    destroying_log* log = (destroying_log*)context;
    (void)is_warning;
    if (length == 7 && text[0] == 'a') { /* "applied" */
        tamsel_manager_destroy(log->manager);
    } else {
        log->nested = tamsel_manager_set_utf8(log->manager, "Power", 1);
    }
    return 0;
}

static void test_a_call_from_the_entry_of_a_deferred_destroy(void) {
    tamsel_criteria* list = mode_and_power();
    destroying_log log = {NULL, -1};
    core_script_apply_logs(0, "applied", 0);
    core_script_destroy_logs("releasing");
    CHECK(tamsel_manager_create_utf8("audio.conf", list, destroy_then_call, &log, &log.manager) ==
          TAMSEL_OK);
    CHECK(tamsel_manager_set_utf8(log.manager, "Mode", 0) == TAMSEL_OK);
    CHECK(log.nested == TAMSEL_ERROR_FACADE && last_error_is("Object is disposed."));
    tamsel_criteria_destroy(list);
    core_script_reset();
}

/* A destroy asked for from within the logger on a core thread while no call runs: that
   thread is inside the core's own call, so the release is carried out on a thread of the
   library's (whose connector's destructor waits for the core thread). */
static int destroy_on_entry(void* context, int is_warning, const uint16_t* text, size_t length) {
    (void)is_warning;
    (void)text;
    (void)length;
    tamsel_manager_destroy(*(tamsel_manager**)context);
    return 0;
}

static void test_a_destroy_from_a_core_threads_line(void) {
    tamsel_criteria* list = mode_and_power();
    tamsel_manager* manager = NULL;
    int waited;
    const struct timespec millisecond = {0, 1000000};
    core_script_keep_logger();
    CHECK(tamsel_manager_create_utf8("audio.conf", list, destroy_on_entry, &manager, &manager) ==
          TAMSEL_OK);
    core_script_log_from_a_core_thread(1, "late");
    for (waited = 0; !core_script_core_thread_joined() && waited < 10000; ++waited) {
        nanosleep(&millisecond, NULL);
    }
    CHECK(core_script_core_thread_joined() && core_script_destructions() == 1);
    tamsel_criteria_destroy(list);
    core_script_reset();
}

/* While one thread's call is inside the logger, another thread's call of the same manager is
   refused with the facade's message: the logger waits for that thread. */
typedef struct {
    tamsel_manager* manager;
    tamsel_status status;
    char message[128];
} other_call;

static void* call_from_another_thread(void* argument) {
    other_call* call = (other_call*)argument;
    call->status = tamsel_manager_set_utf8(call->manager, "Power", 5);
    strncpy(call->message, tamsel_last_error_utf8(), sizeof call->message - 1);
    return NULL;
}

static int refusing_entry(void* context, int is_warning, const uint16_t* text, size_t length) {
    other_call* call = (other_call*)context;
    pthread_t thread;
    (void)is_warning;
    (void)text;
    (void)length;
    if (call->manager != NULL &&
        pthread_create(&thread, NULL, call_from_another_thread, call) == 0) {
        pthread_join(thread, NULL);
    }
    return 0;
}

/* Calls of one manager from several threads take turns: one that finds another inside the
   logger is refused, every other one runs and gets its own entry, and the logger is never
   called by two at once (its count is not atomic). */
enum { sharing_threads = 4, shared_calls = 100 };

typedef struct {
    tamsel_manager* manager;
    int done;
    int wrong;
} sharer;

static void* share(void* argument) {
    sharer* self = (sharer*)argument;
    int call;
    for (call = 0; call < shared_calls; ++call) {
        const tamsel_status status =
            tamsel_manager_set_utf8(self->manager, "Power", (uint32_t)call);
        self->done += status == TAMSEL_OK;
        self->wrong +=
            status != TAMSEL_OK &&
            (status != TAMSEL_ERROR_FACADE ||
             strcmp(tamsel_last_error_utf8(),
                    "Another operation of this manager is inside the host's logger") != 0);
    }
    return NULL;
}

static void test_one_manager_shared_by_threads(void) {
    tamsel_criteria* list = mode_and_power();
    host_log log;
    tamsel_manager* manager = NULL;
    pthread_t threads[sharing_threads];
    sharer sharers[sharing_threads];
    int index;
    int done = 0;
    memset(&log, 0, sizeof log);
    core_script_apply_logs(0, "applied", 0);
    manager = create(list, &log);
    for (index = 0; index < sharing_threads; ++index) {
        sharers[index].manager = manager;
        sharers[index].done = 0;
        sharers[index].wrong = 0;
        CHECK(pthread_create(&threads[index], NULL, share, &sharers[index]) == 0);
    }
    for (index = 0; index < sharing_threads; ++index) {
        CHECK(pthread_join(threads[index], NULL) == 0);
        CHECK(sharers[index].wrong == 0);
        done += sharers[index].done;
    }
    CHECK(done > 0 && log.entries == done);
    CHECK(strcmp(log.last, "applied") == 0);
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    core_script_reset();
}

static void test_a_refusal_while_creating(void) {
    tamsel_criteria* list = mode_and_power();
    host_log log;
    tamsel_manager* manager = (tamsel_manager*)&log; /* cleared on failure */
    memset(&log, 0, sizeof log);
    core_script_start_logs("starting");
    log.refuse = 1;
    log.refusal = "no room for the start's entry";
    /* Calls the library directly, because create() checks for success. The output starts as a
       non-null value, so NULL afterwards shows that it was cleared. */
    CHECK(tamsel_manager_create_utf8("audio.conf", list, log_entry, &log, &manager) ==
          TAMSEL_ERROR_LOGGER);
    CHECK(manager == NULL && last_error_is("no room for the start's entry"));
    /* The refused entry comes again with the release's, which is refused too (and reported
       to Diagnostics, since the creation's error is on its way). */
    CHECK(log.entries == 2 && strcmp(log.last, "starting") == 0);
    tamsel_criteria_destroy(list);
    core_script_reset();
}

static void test_a_refusal_on_a_core_thread(void) {
    tamsel_criteria* list = mode_and_power();
    host_log log;
    tamsel_manager* manager = NULL;
    memset(&log, 0, sizeof log);
    /* The last argument makes the core log from another thread, yet the refusal must come back as
       the status and last error of the thread that called set. */
    core_script_apply_logs(0, "from the core's thread", 1);
    manager = create(list, &log);
    log.refuse = 1;
    log.refusal = "refused elsewhere";
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_ERROR_LOGGER);
    CHECK(last_error_is("refused elsewhere"));
    CHECK(strcmp(log.last, "from the core's thread") == 0);
    /* Lowered before the destroy, so that an entry handed over again at release is accepted. */
    log.refuse = 0;
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    core_script_reset();
}

/* The logger on the core's thread calls the manager, once, while the operation that made the
   core log waits for that thread. */
static int calling_back_entry(void* context, int is_warning, const uint16_t* text, size_t length) {
    other_call* call = (other_call*)context;
    (void)is_warning;
    (void)text;
    (void)length;
    if (call->manager != NULL) {
        tamsel_manager* manager = call->manager;
        call->manager = NULL; /* once */
        call->status = tamsel_manager_set_utf8(manager, "Power", 5);
        strncpy(call->message, tamsel_last_error_utf8(), sizeof call->message - 1);
    }
    return 0;
}

/* A call that would wait for the operation inside the logger, which waits for it, is refused
   with the facade's message instead: one from another thread that the logger waits for, and
   one that the logger makes on the core's thread, which the operation waits for. */
static void test_calls_that_the_logger_waits_for(void) {
    static const struct {
        tamsel_log_function logger;
        int on_a_core_thread;
    } cases[] = {{refusing_entry, 0}, {calling_back_entry, 1}};
    size_t index;
    for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        tamsel_criteria* list = mode_and_power();
        other_call call;
        tamsel_manager* manager = NULL;
        memset(&call, 0, sizeof call);
        core_script_apply_logs(0, "applied", cases[index].on_a_core_thread);
        CHECK(tamsel_manager_create_utf8("audio.conf", list, cases[index].logger, &call,
                                         &manager) == TAMSEL_OK);
        call.manager = manager;
        CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_OK);
        CHECK(call.status == TAMSEL_ERROR_FACADE);
        CHECK(strcmp(call.message,
                     "Another operation of this manager is inside the host's logger") == 0);
        CHECK(state_is("Power", 0));
        tamsel_manager_destroy(manager);
        tamsel_criteria_destroy(list);
        core_script_reset();
    }
}

/* Enumerators are constant expressions in C, so the arrays sized by them have a fixed length. */
enum { thread_count = 4, calls_per_thread = 200 };

typedef struct {
    int number;
    int wrong; /* failed checks */
} worker;

/* Each worker has its own list, manager and log, and a criterion named after its number, since the
   script that records the states is shared by the threads. */
static void* work(void* argument) {
    worker* self = (worker*)argument;
    char name[32];
    char expected[64];
    int call;
    tamsel_criteria* list = NULL;
    tamsel_manager* manager = NULL;
    host_log log;
    memset(&log, 0, sizeof log);
    sprintf(name, "Thread%d", self->number);
    sprintf(expected, "Unknown criterion : 'Other%d'", self->number);
    if (tamsel_criteria_create(&list) != TAMSEL_OK ||
        tamsel_criteria_add_utf8(list, name, 0, NULL) != TAMSEL_OK ||
        tamsel_manager_create_utf8("audio.conf", list, log_entry, &log, &manager) != TAMSEL_OK) {
        ++self->wrong;
        return NULL;
    }
    for (call = 0; call < calls_per_thread; ++call) {
        char other[32];
        sprintf(other, "Other%d", self->number);
        /* Each comparison adds 0 or 1, so `wrong` is a count of failures that needs no access to
           the shared counter. */
        self->wrong += tamsel_manager_set_utf8(manager, name, (uint32_t)call) != TAMSEL_OK;
        self->wrong += tamsel_manager_set_utf8(manager, other, 1) != TAMSEL_ERROR_FACADE;
        /* The text names this worker's number, so an error stored for the whole process would
           sooner or later show another's, such as 'Other2' in worker 1. */
        self->wrong += strcmp(tamsel_last_error_utf8(), expected) != 0;
    }
    /* The refused sets log nothing, so 200 rounds of one good and one bad set give 200 entries. */
    self->wrong += log.entries != calls_per_thread; /* one per application */
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    return NULL;
}

static void test_several_threads(void) {
    pthread_t threads[thread_count];
    worker workers[thread_count];
    int index;
    /* Scripted, and the library initialised, before the first thread starts, so the workers find
       both in place. */
    core_script_apply_logs(0, "applied", 0);
    CHECK(tamsel_init_for_multithreading() == TAMSEL_OK);
    for (index = 0; index < thread_count; ++index) {
        workers[index].number = index;
        workers[index].wrong = 0;
        CHECK(pthread_create(&threads[index], NULL, work, &workers[index]) == 0);
    }
    for (index = 0; index < thread_count; ++index) {
        char name[32];
        /* Joined before `wrong` is read; `workers` is on this stack, so the threads must end
           before the function does. */
        CHECK(pthread_join(threads[index], NULL) == 0);
        CHECK(workers[index].wrong == 0);
        sprintf(name, "Thread%d", index);
        /* The values run from 0 to 199 and the last one stands, so each thread's criterion must
           end at 199. */
        CHECK(state_is(name, calls_per_thread - 1));
    }
    core_script_reset();
}

/* The diagnostics handler runs once the call that made the report has given its turn back:
   from within it, another thread's call on the same manager runs, and is waited for. */
typedef struct {
    tamsel_manager* manager;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    pthread_t thread;
    int reports;
    int started;
    int done;
    int done_within_handler;
} turn_report;

static void* set_power_elsewhere(void* context) {
    turn_report* report = (turn_report*)context;
    (void)tamsel_manager_set_utf8(report->manager, "Power", 3);
    pthread_mutex_lock(&report->lock);
    report->done = 1;
    pthread_cond_signal(&report->changed);
    pthread_mutex_unlock(&report->lock);
    return NULL;
}

static void on_report_waiting_for_a_call(void* context, const char* message, size_t length) {
    turn_report* report = (turn_report*)context;
    struct timespec deadline;
    (void)message;
    (void)length;
    if (report->reports++ != 0 ||
        pthread_create(&report->thread, NULL, set_power_elsewhere, report) != 0) {
        return;
    }
    report->started = 1;
    /* Bounded, so that a handler run in the turn fails the check instead of hanging. */
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    pthread_mutex_lock(&report->lock);
    while (!report->done &&
           pthread_cond_timedwait(&report->changed, &report->lock, &deadline) == 0) {
    }
    report->done_within_handler = report->done;
    pthread_mutex_unlock(&report->lock);
}

static void test_the_diagnostics_handler_runs_outside_the_turn(void) {
    tamsel_criteria* list = mode_and_power();
    host_log log;
    turn_report report;
    tamsel_manager* manager = NULL;
    memset(&log, 0, sizeof log);
    memset(&report, 0, sizeof report);
    CHECK(pthread_mutex_init(&report.lock, NULL) == 0);
    CHECK(pthread_cond_init(&report.changed, NULL) == 0);
    core_script_apply_logs(0, "applied", 0);
    manager = create(list, &log);
    report.manager = manager;
    tamsel_set_diagnostics_handler(on_report_waiting_for_a_call, &report);
    /* Refused once, the entry is kept; refused again, it is dropped and reported. */
    log.refuse = 1;
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_ERROR_LOGGER);
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_ERROR_LOGGER);
    CHECK(report.reports >= 1 && report.started);
    if (report.started) {
        CHECK(pthread_join(report.thread, NULL) == 0);
    }
    tamsel_set_diagnostics_handler(NULL, NULL);
    CHECK(report.done_within_handler && state_is("Power", 3));
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
    pthread_cond_destroy(&report.changed);
    pthread_mutex_destroy(&report.lock);
    core_script_reset();
}

int main(void) {
    core_script_reset();
    test_version_and_no_error_yet();
    test_arguments_the_interface_checks();
    test_the_facades_refusals();
    test_set_absent_empty_and_embedded_nul();
    test_long_messages();
    test_set_many();
    test_errors_of_the_core();
    test_an_error_text_that_is_not_utf8();
    test_the_host_logger();
    test_destroy_from_within_the_logger();
    test_a_call_from_the_entry_of_a_deferred_destroy();
    test_a_destroy_from_a_core_threads_line();
    test_calls_that_the_logger_waits_for();
    test_the_diagnostics_handler_runs_outside_the_turn();
    test_one_manager_shared_by_threads();
    test_a_refusal_while_creating();
    test_a_refusal_on_a_core_thread();
    test_several_threads();
    test_calls_while_a_thread_ends();
    /* Runs before the script goes (it was installed first). */
    CHECK(atexit(at_exit) == 0);
    return checks_result("tamsel C interface");
}
