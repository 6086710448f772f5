/*
 * Forwards each public conversion to its Interop counterpart, so the rules for NUL, absent and
 * ill-formed text stay in one place.
 */
#include <TamselFacade/Helper.h>

#include <string>
#include <string_view>

#include <TamselFacade/FacadeTextView.h>

#include "interop/Conversion.h"

namespace TamselFacade::Helper {

std::string Convert(FacadeTextView str) { return Interop::toCore(str); }

void Convert(FacadeTextView str, std::string& out) { Interop::toCore(str, out); }

// Five bytes holding `ab`, a NUL and `cd` give two units.
std::u16string Convert(std::string_view str) { return Interop::toHost(str); }

void Convert(std::string_view str, std::u16string& out) { Interop::toHost(str, out); }

}  // namespace TamselFacade::Helper
