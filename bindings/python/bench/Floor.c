/* The floor of the Python benchmark, in a library of its own that holds none of the
   project's code: a C function of tamsel_manager_set's argument types that does nothing,
   which is the least a ctypes call of that shape costs. */

#include <stddef.h>
#include <stdint.h>

__attribute__((visibility("default"))) int tamsel_floor_set(void* manager,
                                                            const uint16_t* name,
                                                            size_t name_length,
                                                            uint32_t value) {
    (void)manager;
    (void)name;
    (void)name_length;
    (void)value;
    return 0;
}
