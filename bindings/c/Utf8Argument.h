#pragma once

#include <string>
#include <string_view>

#include <TamselFacade/FacadeText.h>

namespace TamselFacade::Bindings {

/// True when `text` is well-formed UTF-8 (no overlong form, surrogate or value beyond
/// U+10FFFF, no sequence cut short).
[[nodiscard]] bool isWellFormedUtf8(std::string_view text) noexcept;

/// A `_utf8` argument as facade text: absent when `text` is null.
/// @throws CError (TAMSEL_ERROR_ARGUMENT) when `text` is not well-formed UTF-8.
[[nodiscard]] FacadeText utf8Argument(const char* text);

}  // namespace TamselFacade::Bindings
