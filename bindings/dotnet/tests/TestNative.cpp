// A native library for the C# tests only: it calls the C interface from a thread of its
// own, which Mono has never seen, as a core library's thread or a native host would.

#include <TamselFacade/tamsel.h>

#include <cstdint>
#include <thread>

extern "C" {

/// Runs tamsel_manager_set_utf8(manager, name, value) on a new thread and returns its
/// status; `message` receives the thread's last error (up to `capacity` bytes with the NUL).
__attribute__((visibility("default"))) int tamsel_dotnet_set_on_native_thread(
    tamsel_manager* manager, const char* name, std::uint32_t value, char* message,
    std::size_t capacity) {
    int status = TAMSEL_OK;
    std::thread thread([&] {
        status = tamsel_manager_set_utf8(manager, name, value);
        const char* error = tamsel_last_error_utf8();
        std::size_t i = 0;
        for (; capacity != 0 && i + 1 < capacity && error[i] != '\0'; ++i) {
            message[i] = error[i];
        }
        if (capacity != 0) {
            message[i] = '\0';
        }
    });
    thread.join();
    return status;
}
}
