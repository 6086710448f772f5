#include "bindings/c/Boundary.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/Helper.h>
#include <TamselFacade/TamselException.h>

#include "bindings/c/CError.h"
#include "bindings/c/LastError.h"
#include "bindings/c/Utf8Argument.h"

namespace TamselFacade::Bindings {
namespace {

// Literals in both encodings, so reporting exhausted memory needs no conversion here.
constexpr std::u16string_view noMemory16 = u"Out of memory";
constexpr std::string_view noMemory8 = "Out of memory";

tamsel_status keep(tamsel_status status, std::u16string_view utf16,
                   std::string_view utf8) noexcept {
    LastError::set(utf16, utf8);
    return status;
}

// An error known only by its 8-bit text (std::exception::what()), which the core may not
// have written in UTF-8: the UTF-8 form is then made from the UTF-16 one, so that both are
// well-formed and say the same characters (U+FFFD where a byte was not UTF-8).
tamsel_status keepUtf8(tamsel_status status, std::string_view text) noexcept {
    try {
        const std::u16string utf16 = Helper::Convert(text);
        if (isWellFormedUtf8(text)) {
            return keep(status, utf16, text);
        }
        return keep(status, utf16, Helper::Convert(FacadeTextView{utf16}));
    } catch (...) {
        return keep(TAMSEL_ERROR_NO_MEMORY, noMemory16, noMemory8);
    }
}

}  // namespace

tamsel_status statusOfCurrentError() noexcept {
    try {
        // Call this only from inside a catch block: with no exception in flight, a bare throw
        // terminates the program.
        throw;
    } catch (const CError& error) {
        return keep(error.status(), error.message(), error.what());
    } catch (const TamselException& error) {
        // Must precede the std::exception handler, which would otherwise also take bad_alloc and
        // report it as a core error.
        return keep(TAMSEL_ERROR_FACADE, error.Message(), error.what());
    } catch (const std::bad_alloc&) {
        return keep(TAMSEL_ERROR_NO_MEMORY, noMemory16, noMemory8);
    } catch (const std::exception& error) {
        return keepUtf8(TAMSEL_ERROR_CORE, error.what());
    } catch (...) {
        return keepUtf8(TAMSEL_ERROR_CORE,
                        "The core library raised an error that is not a std::exception");
    }
}

}  // namespace TamselFacade::Bindings
