// The floors of the .NET benchmark, in a library of their own that holds none of the
// project's code: the least a P/Invoke call and a callback from native code cost.

#include <cstddef>
#include <cstdint>

#define TAMSEL_FLOOR_API extern "C" __attribute__((visibility("default")))

/// Does nothing: one P/Invoke transition, there and back.
TAMSEL_FLOOR_API void tamsel_floor_empty() {}

using LogFunction = int (*)(void* context, int is_warning, const std::uint16_t* text,
                            std::size_t length);

/// Calls `function` `iterations` times with the same entry, as the C interface calls a
/// host's logger; returns the number of calls that returned non-zero.
TAMSEL_FLOOR_API std::uint64_t tamsel_floor_call_logger(LogFunction function, void* context,
                                                        const std::uint16_t* text,
                                                        std::size_t length,
                                                        std::uint64_t iterations) {
    std::uint64_t refused = 0;
    for (std::uint64_t i = 0; i < iterations; ++i) {
        refused += function(context, 0, text, length) != 0 ? 1 : 0;
    }
    return refused;
}
