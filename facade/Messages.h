#pragma once

#include <string_view>

namespace TamselFacade {

/// The refusal of an operation that would wait for another thread's operation while that
/// one is inside the host's logger (ILogger.h says when); the facade's and the C
/// interface's turn-taking raise it with the same words.
inline constexpr std::u16string_view anotherOperationInLogger =
    u"Another operation of this manager is inside the host's logger";

/// The context of the notice of a gathered entry that the host's logger refused while
/// another error was on its way to the caller: the bridge's and the operation's closing
/// report it with the same words.
inline constexpr const char* closingWhileUnwinding =
    "delivering a gathered log entry failed while another error was propagating, so this "
    "error is dropped: ";

}  // namespace TamselFacade
