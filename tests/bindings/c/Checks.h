/* The checks of the C test programs: CHECK counts a condition that does not hold and says
   where, with the last error; checks_result gives main's result. C99. Included by path
   beside the programs, so that one compiled alone on an installed package finds it too
   (tests/consumer/run.sh). */
#ifndef TAMSEL_TESTS_CHECKS_H
#define TAMSEL_TESTS_CHECKS_H

#include <stdio.h>

#include <TamselFacade/tamsel.h>

static int failures = 0;

static void check(int ok, const char* what, const char* file, int line) {
    if (!ok) {
        fprintf(stderr, "%s:%d: check failed: %s (last error: %s)\n", file, line, what,
                tamsel_last_error_utf8());
        ++failures;
    }
}

#define CHECK(condition) check((condition) != 0, #condition, __FILE__, __LINE__)

/* 1, after saying how many checks failed; else 0, after saying that `program` passed. */
static int checks_result(const char* program) {
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("%s: all checks passed\n", program);
    return 0;
}

#endif
