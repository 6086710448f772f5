/* libtamsel.so on the bundled engine, driven as a hostile or merely demanding C host does:
   status names and version macros, the creation options (the path as the platform's bytes
   or as text, the UTF-8 logger, the logger of records that it may leave unanswered),
   lengths that no text can have, a logger that changes the criteria list while the manager
   is created, the core's text that is not UTF-8, and the diagnostics handler. */
#define _POSIX_C_SOURCE 200809L

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <unistd.h>

#include <TamselFacade/tamsel.h>

#include "Checks.h"

static const char configuration[] =
    "domain Volume\n"
    "  configuration Quiet\n"
    "    rule Mode is Night\n"
    "    set /audio/volume 10\n"
    "  configuration Normal\n"
    "    set /audio/volume 60\n";

static char folder[256];

/* Writes `content` to `name` in the test's folder; the file's path in `path`. */
static void write_file(const char* name, const char* content, char* path, size_t size) {
    FILE* file = NULL;
    snprintf(path, size, "%s/%s", folder, name);
    file = fopen(path, "wb");
    CHECK(file != NULL);
    if (file != NULL) {
        fputs(content, file);
        fclose(file);
    }
}

/* Mode {Day, Night}, from 0. */
static tamsel_criteria* mode(void) {
    tamsel_criteria* list = NULL;
    CHECK(tamsel_criteria_create(&list) == TAMSEL_OK);
    CHECK(tamsel_criteria_add_utf8(list, "Mode", 0, NULL) == TAMSEL_OK);
    CHECK(tamsel_criteria_add_value_utf8(list, 0, "Day") == TAMSEL_OK);
    CHECK(tamsel_criteria_add_value_utf8(list, 0, "Night") == TAMSEL_OK);
    return list;
}

static tamsel_status create_at(const char* path, size_t length, const tamsel_criteria* list,
                               tamsel_manager** manager) {
    tamsel_manager_options options;
    CHECK(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION) == TAMSEL_OK);
    options.path = path;
    options.path_length = length;
    options.criteria = list;
    return tamsel_manager_create_with_options(&options, manager);
}

/* The number of characters of well-formed UTF-8, or -1 when it is not. */
static long utf8_characters(const char* text) {
    const unsigned char* byte = (const unsigned char*)text;
    long characters = 0;
    while (*byte != 0) {
        int length = *byte < 0x80                     ? 1
                     : *byte >= 0xC2 && *byte <= 0xDF ? 2
                     : *byte >= 0xE0 && *byte <= 0xEF ? 3
                     : *byte >= 0xF0 && *byte <= 0xF4 ? 4
                                                      : 0;
        int index;
        if (length == 0) {
            return -1;
        }
        for (index = 1; index < length; ++index) {
            if ((byte[index] & 0xC0) != 0x80) {
                return -1;
            }
        }
        byte += length;
        ++characters;
    }
    return characters;
}

/* The number of characters of well-formed UTF-16, or -1 when it holds a lone surrogate. */
static long utf16_characters(const uint16_t* text, size_t length) {
    long characters = 0;
    size_t index;
    for (index = 0; index < length; ++index, ++characters) {
        if ((text[index] & 0xF800) != 0xD800) {
            continue;
        }
        if ((text[index] & 0xFC00) != 0xD800 || index + 1 == length ||
            (text[index + 1] & 0xFC00) != 0xDC00) {
            return -1;
        }
        ++index;
    }
    return characters;
}

static void test_status_names_and_version(void) {
    static const struct {
        tamsel_status status;
        const char* name;
    } names[] = {{TAMSEL_OK, "TAMSEL_OK"},
                 {TAMSEL_ERROR_FACADE, "TAMSEL_ERROR_FACADE"},
                 {TAMSEL_ERROR_LOGGER, "TAMSEL_ERROR_LOGGER"},
                 {TAMSEL_ERROR_CORE, "TAMSEL_ERROR_CORE"},
                 {TAMSEL_ERROR_NO_MEMORY, "TAMSEL_ERROR_NO_MEMORY"},
                 {TAMSEL_ERROR_ARGUMENT, "TAMSEL_ERROR_ARGUMENT"},
                 {-1, "unknown status"},
                 {6, "unknown status"}};
    size_t index;
    for (index = 0; index < sizeof names / sizeof names[0]; ++index) {
        CHECK(strcmp(tamsel_status_name(names[index].status), names[index].name) == 0);
    }
    CHECK(tamsel_version() ==
          TAMSEL_VERSION_MAJOR * 10000 + TAMSEL_VERSION_MINOR * 100 + TAMSEL_VERSION_PATCH);
}

static int entry_utf8(void* context, int is_warning, const char* text, size_t length) {
    char* last = (char*)context;
    (void)is_warning;
    if (length < 256) {
        memcpy(last, text, length);
        last[length] = '\0';
    }
    return 0;
}

static int entry_utf16(void* context, int is_warning, const uint16_t* text, size_t length) {
    (void)context;
    (void)is_warning;
    (void)text;
    (void)length;
    return 0;
}

static void test_the_options(void) {
    tamsel_manager_options options;
    tamsel_manager* manager = (tamsel_manager*)&options; /* cleared on failure */
    tamsel_criteria* list = mode();
    char path[512];
    char last[256] = "";
    write_file("plain.conf", configuration, path, sizeof path);

    CHECK(tamsel_manager_options_init(NULL, TAMSEL_MANAGER_OPTIONS_VERSION) ==
          TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION + 1) ==
          TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_manager_create_with_options(NULL, &manager) == TAMSEL_ERROR_ARGUMENT);
    CHECK(manager == NULL);
    CHECK(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION) == TAMSEL_OK);
    CHECK(options.version == TAMSEL_MANAGER_OPTIONS_VERSION && options.path == NULL &&
          options.criteria == NULL && options.logger == NULL && options.logger_utf8 == NULL);
    options.path = path;
    options.path_length = strlen(path);
    options.criteria = list;
    options.logger = entry_utf16;
    options.logger_utf8 = entry_utf8;
    CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_ERROR_ARGUMENT);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied options set more than one logger") == 0);

    /* The UTF-8 logger receives the entry as bytes: the literal's are the host's own. */
    CHECK(tamsel_criteria_add_utf8(list, "Light", 0, NULL) == TAMSEL_OK);
    CHECK(tamsel_criteria_add_value_utf8(list, 1, "Off") == TAMSEL_OK);
    CHECK(tamsel_criteria_add_value_utf8(list, 1, "Lune \xE2\x98\xBE") == TAMSEL_OK);
    options.logger = NULL;
    options.context = last;
    CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_OK);
    CHECK(tamsel_manager_set_utf8(manager, "Light", 1) == TAMSEL_OK);
    CHECK(strstr(last, "Light") != NULL && strstr(last, "Lune \xE2\x98\xBE") != NULL);
    tamsel_manager_destroy(manager);

    /* No path is the facade's absent one. */
    options.path = NULL;
    CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_ERROR_FACADE);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied configuration file is null") == 0);
    tamsel_criteria_destroy(list);
}

/* A logger that takes records: it leaves the first `unanswered` offers of each entry
   unanswered (scribbling over the record), then answers `answer`. */
typedef struct record_host {
    int unanswered;
    int answer;
    long offers;   /* every offer */
    long answered; /* the offers answered */
    int pending;   /* the current entry's offers left unanswered so far */
    int changed;   /* offers of one entry that did not see what its first offer saw */
    int is_warning;
    size_t length;
    uint16_t text[64];
} record_host;

static void on_record(tamsel_log_record* record) {
    record_host* host = (record_host*)record->context;
    size_t units = 0;
    if (host == NULL || record->answer != TAMSEL_LOG_NOT_REACHED) {
        ++failures;
        return;
    }
    ++host->offers;
    units = record->length < 64 ? record->length : 64;
    if (host->pending == 0) {
        host->is_warning = record->is_warning;
        host->length = record->length;
        memcpy(host->text, record->text, units * sizeof(uint16_t));
    } else if (host->is_warning != record->is_warning || host->length != record->length ||
               memcmp(host->text, record->text, units * sizeof(uint16_t)) != 0) {
        ++host->changed;
    }
    if (host->pending < host->unanswered) {
        ++host->pending;
        record->context = NULL;
        record->text = NULL;
        record->length = 0;
        record->is_warning = 2;
        return;
    }
    host->pending = 0;
    ++host->answered;
    record->answer = host->answer;
}

static void test_a_logger_that_leaves_records_unanswered(void) {
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    tamsel_manager_options options;
    record_host host;
    char path[512];
    long offers = 0;
    memset(&host, 0, sizeof host);
    host.unanswered = 3;
    write_file("plain.conf", configuration, path, sizeof path);
    CHECK(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION) == TAMSEL_OK);
    CHECK(options.logger_record == NULL);
    options.path = path;
    options.path_length = strlen(path);
    options.criteria = list;
    options.logger = entry_utf16;
    options.logger_record = on_record;
    options.context = &host;
    CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_ERROR_ARGUMENT);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied options set more than one logger") == 0);
    options.logger = NULL;

    /* The path as text instead, trimmed as tamsel_manager_create trims it; not both. */
    {
        uint16_t text[sizeof path + 2];
        size_t length = strlen(path);
        size_t unit = 0;
        text[0] = ' ';
        for (unit = 0; unit < length; ++unit) {
            text[unit + 1] = (uint16_t)(unsigned char)path[unit];
        }
        text[length + 1] = '\t';
        options.path_utf16 = text;
        options.path_utf16_length = length + 2;
        CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_ERROR_ARGUMENT);
        CHECK(strcmp(tamsel_last_error_utf8(), "Supplied options set both paths") == 0);
        options.path = NULL;
        CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_OK);
        tamsel_manager_destroy(manager);
        options.path = path;
        options.path_utf16 = NULL;
        host.offers = host.answered = 0;
    }

    /* Each entry is offered again, unchanged, until it is answered. */
    CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_OK);
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_OK);
    CHECK(host.answered >= 2 && host.offers == host.answered * 4 && host.changed == 0);

    /* Never answered: the entry is offered a bounded number of times, then refused. */
    host.unanswered = TAMSEL_LOG_MAX_OFFERS;
    offers = host.offers;
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_ERROR_LOGGER);
    CHECK(strcmp(tamsel_last_error_utf8(), "The host logger did not answer the entry") == 0);
    CHECK(host.offers - offers == TAMSEL_LOG_MAX_OFFERS && host.changed == 0);

    /* Answered with a refusal after one offer left unanswered: refused as by a result. */
    host.unanswered = 1;
    host.pending = 0;
    host.answer = 1;
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_ERROR_LOGGER);
    CHECK(strcmp(tamsel_last_error_utf8(), "The host logger refused the entry") == 0);
    host.answer = 0;
    CHECK(tamsel_manager_dispose(manager) == TAMSEL_OK);
    CHECK(host.changed == 0);
    tamsel_manager_destroy(manager);
    tamsel_criteria_destroy(list);
}

/* The path is the platform's bytes, as they are: not UTF-8, not trimmed, and refused when
   it holds a NUL, which would end it early. */
static void test_the_path_as_bytes(void) {
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    char path[512];
    char cut[512];
    size_t length;

    write_file("\xFF.conf", configuration, path, sizeof path);
    CHECK(create_at(path, strlen(path), list, &manager) == TAMSEL_OK);
    tamsel_manager_destroy(manager);

    write_file(" spaced.conf ", configuration, path, sizeof path);
    CHECK(create_at(path, strlen(path), list, &manager) == TAMSEL_OK);
    tamsel_manager_destroy(manager);

    write_file("cut.conf", configuration, cut, sizeof cut);
    length = strlen(cut);
    memcpy(path, cut, length);
    memcpy(path + length, "\0more", 5);
    CHECK(create_at(path, length + 5, list, &manager) == TAMSEL_ERROR_FACADE);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied configuration file holds a NUL character") ==
          0);
    CHECK(create_at(path, (size_t)-1, list, &manager) == TAMSEL_ERROR_ARGUMENT);
    CHECK(manager == NULL);
    tamsel_criteria_destroy(list);
}

/* A start error of the core that quotes a path that is not UTF-8: both forms of the last
   error are well-formed and say the same characters, U+FFFD for the byte. */
static void test_an_error_text_that_is_not_utf8(void) {
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    char path[512];
    size_t length = 0;
    const uint16_t* utf16 = NULL;
    size_t index;
    int replaced = 0;
    write_file("bad\xFF.conf", "domain Volume\n  configuration Quiet\n    rule Mode is Dusk\n",
               path, sizeof path);
    CHECK(create_at(path, strlen(path), list, &manager) == TAMSEL_ERROR_FACADE);
    utf16 = tamsel_last_error(&length);
    for (index = 0; index < length; ++index) {
        replaced += utf16[index] == 0xFFFD;
    }
    CHECK(replaced == 1 && strstr(tamsel_last_error_utf8(), "bad\xEF\xBF\xBD.conf") != NULL);
    CHECK(utf8_characters(tamsel_last_error_utf8()) == utf16_characters(utf16, length));
    tamsel_criteria_destroy(list);
}

/* A UTF-16 path with a lone surrogate would load the file named with U+FFFD in its place. */
static void test_a_path_with_a_lone_surrogate(void) {
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    char path[512];
    uint16_t path16[512];
    size_t length;
    size_t index;
    write_file("\xEF\xBF\xBD.conf", configuration, path, sizeof path);
    length = strlen(folder);
    for (index = 0; index < length; ++index) {
        path16[index] = (uint16_t)(unsigned char)folder[index];
    }
    path16[length++] = '/';
    path16[length++] = 0xDCFF;
    memcpy(path16 + length, (const uint16_t[]){'.', 'c', 'o', 'n', 'f'}, 5 * sizeof path16[0]);
    length += 5;
    CHECK(tamsel_manager_create(path16, length, list, NULL, NULL, &manager) == TAMSEL_ERROR_FACADE);
    CHECK(strcmp(tamsel_last_error_utf8(),
                 "Supplied configuration file is not well-formed UTF-16") == 0);
    CHECK(manager == NULL);
    tamsel_criteria_destroy(list);
}

/* Lengths that no text or array can have are the interface's refusals, not the core's. */
static void test_lengths_that_lie(void) {
    static const uint16_t name[] = {'M', 'o', 'd', 'e'};
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    tamsel_assignment one;
    char path[512];
    write_file("plain.conf", configuration, path, sizeof path);
    CHECK(create_at(path, strlen(path), list, &manager) == TAMSEL_OK);
    one.name = name;
    one.name_length = 4;
    one.value = 1;
    CHECK(tamsel_manager_set_many(manager, &one, SIZE_MAX) == TAMSEL_ERROR_ARGUMENT);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied assignment count is out of range") == 0);
    CHECK(tamsel_manager_set_many(manager, &one, SIZE_MAX / sizeof one + 1) ==
          TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_manager_set(manager, name, SIZE_MAX / 2 + 1, 1) == TAMSEL_ERROR_ARGUMENT);
    CHECK(strcmp(tamsel_last_error_utf8(), "Supplied text length is out of range") == 0);
    CHECK(tamsel_manager_set(manager, name, SIZE_MAX, 1) == TAMSEL_ERROR_ARGUMENT);
    one.name_length = SIZE_MAX;
    CHECK(tamsel_manager_set_many(manager, &one, 1) == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_criteria_add(list, name, SIZE_MAX, 0, NULL) == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_criteria_add_value(list, 0, name, SIZE_MAX) == TAMSEL_ERROR_ARGUMENT);
    CHECK(tamsel_logger_set_error(name, SIZE_MAX) == TAMSEL_ERROR_ARGUMENT);
    tamsel_manager_destroy(manager);
    CHECK(tamsel_manager_create(name, SIZE_MAX, list, NULL, NULL, &manager) ==
          TAMSEL_ERROR_ARGUMENT);
    CHECK(manager == NULL);
    tamsel_criteria_destroy(list);
}

/* The engine warns while it registers a criterion whose literals differ only after a NUL;
   the logger then changes the list that the manager is being created from. */
typedef struct {
    tamsel_criteria* list;
    int move; /* 0: add criteria, 1: add literals, 2: destroy the list */
    int warnings;
} changing_host;

static int change_the_list(void* context, int is_warning, const uint16_t* text, size_t length) {
    changing_host* host = (changing_host*)context;
    int index;
    (void)text;
    (void)length;
    if (!is_warning || host->list == NULL) {
        return 0;
    }
    ++host->warnings;
    for (index = 0; index < 64 && host->move != 2; ++index) {
        if (host->move == 0) {
            CHECK(tamsel_criteria_add_utf8(host->list, "Late", 0, NULL) == TAMSEL_OK);
        } else {
            char literal[16];
            sprintf(literal, "L%d", index);
            CHECK(tamsel_criteria_add_value_utf8(host->list, 0, literal) == TAMSEL_OK);
        }
    }
    if (host->move == 2) {
        tamsel_criteria_destroy(host->list);
        host->list = NULL;
    }
    return 0;
}

static void test_a_logger_that_changes_the_list(void) {
    static const uint16_t first[] = {'A', 0, 'x'};
    static const uint16_t second[] = {'A', 0, 'y'};
    char path[512];
    int move;
    write_file("plain.conf", configuration, path, sizeof path);
    for (move = 0; move < 3; ++move) {
        changing_host host;
        tamsel_manager* manager = NULL;
        tamsel_manager_options options;
        host.list = NULL;
        host.move = move;
        host.warnings = 0;
        CHECK(tamsel_criteria_create(&host.list) == TAMSEL_OK);
        CHECK(tamsel_criteria_add_utf8(host.list, "Twice", 0, NULL) == TAMSEL_OK);
        CHECK(tamsel_criteria_add_value(host.list, 0, first, 3) == TAMSEL_OK);
        CHECK(tamsel_criteria_add_value(host.list, 0, second, 3) == TAMSEL_OK);
        CHECK(tamsel_criteria_add_utf8(host.list, "Mode", 0, NULL) == TAMSEL_OK);
        CHECK(tamsel_criteria_add_value_utf8(host.list, 1, "Day") == TAMSEL_OK);
        CHECK(tamsel_criteria_add_value_utf8(host.list, 1, "Night") == TAMSEL_OK);
        CHECK(tamsel_manager_options_init(&options, TAMSEL_MANAGER_OPTIONS_VERSION) == TAMSEL_OK);
        options.path = path;
        options.path_length = strlen(path);
        options.criteria = host.list;
        options.logger = change_the_list;
        options.context = &host;
        CHECK(tamsel_manager_create_with_options(&options, &manager) == TAMSEL_OK);
        CHECK(host.warnings >= 1);
        /* The manager has the criteria of the list as it was when the call began. */
        CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_OK);
        CHECK(tamsel_manager_set_utf8(manager, "Late", 0) == TAMSEL_ERROR_FACADE);
        tamsel_manager_destroy(manager);
        tamsel_criteria_destroy(host.list);
    }
}

/* The diagnostics handler: the reports of a logger that refuses reach it, and nothing
   reaches standard error; it may call the interface, the same manager included. */
typedef struct {
    int reports;
    int summaries;
    int dropped;
    tamsel_manager* manager; /* set once from within the handler, the logger taking it */
    int* refusing;
    tamsel_status nested;
} report_host;

static void on_report(void* context, const char* message, size_t length) {
    report_host* host = (report_host*)context;
    CHECK(strlen(message) == length);
    CHECK(strncmp(message, "TamselFacade", 12) != 0);
    ++host->reports;
    host->dropped += strstr(message, "bytes are dropped") != NULL;
    host->summaries += strstr(message, " more like it: ") != NULL;
    if (host->manager != NULL) {
        tamsel_manager* manager = host->manager;
        const int refusing = *host->refusing;
        host->manager = NULL;
        *host->refusing = 0;
        host->nested = tamsel_manager_set_utf8(manager, "Mode", 1);
        *host->refusing = refusing;
    }
}

static int refuse(void* context, int is_warning, const uint16_t* text, size_t length) {
    (void)text;
    (void)length;
    (void)is_warning;
    return *(const int*)context;
}

static void test_the_diagnostics_handler(void) {
    tamsel_criteria* list = mode();
    tamsel_manager* manager = NULL;
    report_host host;
    char path[512];
    char errors[512];
    int refusing = 0;
    int saved;
    int round;
    int capture;
    memset(&host, 0, sizeof host);
    host.refusing = &refusing;
    write_file("plain.conf", configuration, path, sizeof path);
    write_file("stderr.txt", "", errors, sizeof errors);
    fflush(stderr);
    saved = dup(STDERR_FILENO);
    capture = open(errors, O_WRONLY | O_TRUNC);
    CHECK(saved >= 0 && capture >= 0 && dup2(capture, STDERR_FILENO) == STDERR_FILENO);
    close(capture);

    tamsel_set_diagnostics_handler(on_report, &host);
    CHECK(tamsel_manager_create_utf8(path, list, refuse, &refusing, &manager) == TAMSEL_OK);
    refusing = 1;
    /* Refused once, the entry is kept; refused again, it is dropped and reported. */
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 1) == TAMSEL_ERROR_LOGGER);
    host.manager = manager;
    CHECK(tamsel_manager_set_utf8(manager, "Mode", 0) == TAMSEL_ERROR_LOGGER);
    CHECK(host.dropped == 1 && host.manager == NULL && host.nested == TAMSEL_OK);
    /* A burst: the first ten, then a count, which the handler gets when it is replaced. Each
       set changes the state, so that the engine logs. */
    for (round = 0; round < 40; ++round) {
        CHECK(tamsel_manager_set_utf8(manager, "Mode", (uint32_t)(round % 2)) ==
              TAMSEL_ERROR_LOGGER);
    }
    CHECK(host.reports == 10 && host.summaries == 0);
    refusing = 0;
    tamsel_manager_destroy(manager);
    tamsel_set_diagnostics_handler(NULL, NULL);
    CHECK(host.summaries == 1);

    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    {
        FILE* written = fopen(errors, "rb");
        char text[4096];
        size_t size = 0;
        if (written != NULL) {
            size = fread(text, 1, sizeof text - 1, written);
            fclose(written);
        }
        text[size] = '\0';
        CHECK(written != NULL && size == 0);
        if (size != 0) {
            fprintf(stderr, "written to standard error:\n%s", text);
        }
    }
    tamsel_criteria_destroy(list);
}

int main(void) {
    const char* base = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/tamsel-c-host.XXXXXX", base != NULL ? base : "/tmp");
    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    test_status_names_and_version();
    test_the_options();
    test_a_logger_that_leaves_records_unanswered();
    test_the_path_as_bytes();
    test_an_error_text_that_is_not_utf8();
    test_a_path_with_a_lone_surrogate();
    test_lengths_that_lie();
    test_a_logger_that_changes_the_list();
    test_the_diagnostics_handler();
    {
        char command[300];
        snprintf(command, sizeof command, "rm -rf '%s'", folder);
        if (system(command) != 0) {
            fprintf(stderr, "could not remove %s\n", folder);
        }
    }
    return checks_result("tamsel C interface, hostile host");
}
