#pragma once

#include <optional>
#include <string>

namespace TamselFacade {

/// Text as the host hands it to the facade: UTF-16, and possibly absent.
/// `std::nullopt` is absent text; an empty string is present, empty text.
using FacadeText = std::optional<std::u16string>;

}  // namespace TamselFacade
