#pragma once

#include <string_view>

namespace TamselFacade::Runtime {

/// Whether `c` is a Unicode White_Space character (U+0009..U+000D, U+0020, U+0085,
/// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
[[nodiscard]] bool isWhiteSpace(char16_t c) noexcept;

/// `text` without its leading and trailing white space; a view into `text`.
[[nodiscard]] std::u16string_view trimWhiteSpace(std::u16string_view text) noexcept;

}  // namespace TamselFacade::Runtime
