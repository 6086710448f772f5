#include <TamselFacade/Helper.h>

#include <string>

#include <TamselFacade/FacadeText.h>

#include "interop/Conversion.h"

namespace TamselFacade::Helper {

std::string Convert(const FacadeText& str) { return Interop::toCore(str); }

void Convert(const FacadeText& str, std::string& out) { Interop::toCore(str, out); }

std::u16string Convert(const std::string& str) { return Interop::toHost(str); }

void Convert(const std::string& str, std::u16string& out) { Interop::toHost(str, out); }

}  // namespace TamselFacade::Helper
