#pragma once

#include <TamselFacade/tamsel.h>

namespace TamselFacade::Bindings {

/// The status of the error being handled, whose message it keeps as the thread's last
/// error (LastError): a CError gives its own status, TamselException TAMSEL_ERROR_FACADE,
/// std::bad_alloc TAMSEL_ERROR_NO_MEMORY, anything else (the core library's errors)
/// TAMSEL_ERROR_CORE. Call it only from a catch block. Never throws.
[[nodiscard]] tamsel_status statusOfCurrentError() noexcept;

/// Runs `body` and turns whatever it throws into a status: the one place where the C
/// interface stops C++ errors.
template <typename Body>
[[nodiscard]] tamsel_status guarded(const Body& body) noexcept {
    try {
        body();
        return TAMSEL_OK;
    } catch (...) {
        return statusOfCurrentError();
    }
}

}  // namespace TamselFacade::Bindings
