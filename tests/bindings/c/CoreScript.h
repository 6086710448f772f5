/* The scripted core, as the C tests drive it (CoreScript.cpp). C99 and C++. */
#ifndef TAMSEL_TESTS_CORE_SCRIPT_H
#define TAMSEL_TESTS_CORE_SCRIPT_H

/* C headers: this one is included by a C program too. */
#include <stddef.h>  // NOLINT(modernize-deprecated-headers)
#include <stdint.h>  // NOLINT(modernize-deprecated-headers)

#ifdef __cplusplus
extern "C" {
#endif

/* What applyConfigurations does, besides applying, from the next call on. */
enum core_script_apply {
    CORE_APPLY_NORMALLY,
    CORE_APPLY_THROWS_RUNTIME_ERROR, /* a std::runtime_error with the given text */
    CORE_APPLY_THROWS_BAD_ALLOC,
    CORE_APPLY_THROWS_NON_STD /* an int */
};

/* Installs a fresh script (uninstalling the last one). */
void core_script_reset(void);
/* Uninstalls the script. */
void core_script_end(void);
void core_script_apply(enum core_script_apply what, const char* text);
/* Each applyConfigurations logs `line`, from the calling thread or from a thread of its own. */
void core_script_apply_logs(int is_warning, const char* line, int from_other_thread);
/* Each start logs `line` as information. */
void core_script_start_logs(const char* line);
/* The connector's destructor logs `line` as information. */
void core_script_destroy_logs(const char* line);
/* start fails with `error`. */
void core_script_start_fails(const char* error);
/* The last state set on `criterion`: 1 and `*state`, or 0 when none was set. */
int core_script_state_of(const char* criterion, int32_t* state);
/* The calls of applyConfigurations since the script was installed. */
size_t core_script_applications(void);

#ifdef __cplusplus
}
#endif

#endif
