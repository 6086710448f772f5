#pragma once

#include <string_view>

namespace TamselFacade {

/// The refusal of an operation that would wait for another thread's operation while that
/// one is inside the host's logger (ILogger.h says when); the facade's and the C
/// interface's turn-taking raise it with the same words.
inline constexpr std::u16string_view anotherOperationInLogger =
    u"Another operation of this manager is inside the host's logger";

}  // namespace TamselFacade
