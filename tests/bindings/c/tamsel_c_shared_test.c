/* libtamsel.so as a host that loads one library uses it: the bundled engine, on the example
   configuration, through the exported functions alone. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <TamselFacade/tamsel.h>

#include "Checks.h"

/* Builds three criteria, creates a manager on the example configuration, sets two criteria in one
   batch and compares the logged entry with the expected text. It then provokes two failures, an
   unknown criterion and a missing configuration file, and reads the last error after each. The
   logger writes into a struct on main's stack, passed as its context, so that struct has to
   outlive the manager. */
typedef struct {
    int entries;
    char text[4096];
} host_log;

static int log_entry(void* context, int is_warning, const uint16_t* text, size_t length) {
    host_log* log = (host_log*)context;
    size_t index;
    (void)is_warning;
    /* Stops at 4095 units to leave room for the NUL; each entry overwrites the one before. */
    for (index = 0; index < length && index + 1 < sizeof log->text; ++index) {
        log->text[index] = text[index] < 0x80 ? (char)text[index] : '?';
    }
    log->text[index] = '\0';
    ++log->entries;
    return 0;
}

int main(void) {
    static const char* const literals[3][3] = {
        {"Day", "Night", NULL}, {"Speaker", "Headset", NULL}, {"Idle", "Ringing", "Active"}};
    static const char* const names[3] = {"Mode", "Output", "Call"};
    tamsel_criteria* list = NULL;
    tamsel_manager* manager = NULL;
    static const char expected[] =
        "Criterion 'Call' set to Active\nCriterion 'Output' set to Headset\n"
        "Domain 'Routing': applied configuration 'HeadsetCall'\n";
    tamsel_assignment_utf8 batch[2];
    host_log log;
    size_t criterion;
    memset(&log, 0, sizeof log);

    CHECK(tamsel_criteria_create(&list) == TAMSEL_OK);
    for (criterion = 0; criterion < 3; ++criterion) {
        size_t index = 0;
        size_t literal;
        CHECK(tamsel_criteria_add_utf8(list, names[criterion], 0, &index) == TAMSEL_OK);
        /* The bound of 3 ends the Call row, which is full and has no NULL. */
        for (literal = 0; literal < 3 && literals[criterion][literal] != NULL; ++literal) {
            CHECK(tamsel_criteria_add_value_utf8(list, index, literals[criterion][literal]) ==
                  TAMSEL_OK);
        }
    }
    CHECK(tamsel_manager_create_utf8(TAMSEL_EXAMPLE_CONF, list, log_entry, &log, &manager) ==
          TAMSEL_OK);
    tamsel_criteria_destroy(list);

    /* Forgets entries logged during creation, so the count below covers the batch alone. */
    log.entries = 0;
    batch[0].name = "Call";
    /* Values follow the order in which literals were added: 2 is Active here, and 1 is Headset for
       Output. */
    batch[0].value = 2;
    batch[1].name = "Output";
    batch[1].value = 1;
    CHECK(tamsel_manager_set_many_utf8(manager, batch, 2) == TAMSEL_OK);
    CHECK(log.entries == 1);
    /* Each criterion set, then what the one application changed. */
    CHECK(strncmp(log.text, expected, strlen(expected)) == 0);

    CHECK(tamsel_manager_set_utf8(manager, "Volume", 1) == TAMSEL_ERROR_FACADE);
    CHECK(strcmp(tamsel_last_error_utf8(), "Unknown criterion : 'Volume'") == 0);
    CHECK(tamsel_manager_dispose(manager) == TAMSEL_OK);
    tamsel_manager_destroy(manager);

    /* The engine's own error, when it cannot start. */
    CHECK(tamsel_criteria_create(&list) == TAMSEL_OK);
    CHECK(tamsel_manager_create_utf8("/nonexistent/audio.conf", list, NULL, NULL, &manager) ==
          TAMSEL_ERROR_FACADE);
    /* The variable still held the destroyed manager's address, so NULL here shows that the failed
       creation cleared it. */
    CHECK(manager == NULL && strstr(tamsel_last_error_utf8(), "/nonexistent/audio.conf") != NULL);
    tamsel_criteria_destroy(list);
    return checks_result("libtamsel.so on the bundled engine");
}
