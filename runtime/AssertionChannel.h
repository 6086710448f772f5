#pragma once

#include <string_view>

namespace TamselFacade::Runtime {

/// Reports `message` through the process's assertion handler (see
/// TamselFacade::Diagnostics::SetAssertionHandler), as one line: line feeds and carriage
/// returns in it are written as the two characters \n and \r. Never throws: whatever the
/// handler throws is swallowed, because reports come from destructors and closing scopes.
void reportAssertionFailure(std::string_view message) noexcept;

/// Reports `context` (which ends in ": ") followed by the message of the error being handled,
/// where that error cannot propagate; call it only from a catch block. When not even the
/// report can be built (memory ran out), `context` alone goes, without its ": ".
void reportCurrentError(std::string_view context) noexcept;

}  // namespace TamselFacade::Runtime
