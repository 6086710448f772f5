#pragma once

#include <string>
#include <string_view>

/// The conversions of runtime/Utf.h with the block path chosen by the caller, so that
/// tests and benchmarks can run the portable path and the vector path on one machine.
/// Both paths give identical results on every input; only their speed differs.
namespace TamselFacade::Runtime::detail {

/// How runs of ASCII are scanned and copied; everything else goes through one scalar
/// decoder and encoder shared by both paths.
enum class UtfPath {
    portable,  ///< 8 bytes (4 UTF-16 units) at a time in uint64_t words
    sse2,      ///< 16 bytes (16 UTF-16 units) at a time with SSE2; portable where absent
};

/// Whether UtfPath::sse2 is built on this target (it is on x86-64).
inline constexpr bool sse2PathAvailable =
#if defined(__SSE2__)
    true;
#else
    false;
#endif

/// The path that the functions of runtime/Utf.h use.
inline constexpr UtfPath defaultPath = sse2PathAvailable ? UtfPath::sse2 : UtfPath::portable;

/// As Runtime::utf16ToUtf8(text, out), through `path`.
void utf16ToUtf8(std::u16string_view text, std::string& out, UtfPath path);

/// As Runtime::utf8ToUtf16(text, out), through `path`.
void utf8ToUtf16(std::string_view text, std::u16string& out, UtfPath path);

}  // namespace TamselFacade::Runtime::detail
