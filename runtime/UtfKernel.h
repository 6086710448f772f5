#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/Utf.h"

/// The kernels that do the bulk of the text conversions: runs of ASCII, the search for a
/// NUL, the exact size of a result, and blocks of other text. The conversions of runtime/Utf.h use
/// the fastest kernel that this processor runs, chosen once; the rest of each conversion is done
/// one character at a time by the rules of runtime/UtfRules.h. Every kernel gives the same results
/// on every input; only their speed differs.
namespace TamselFacade::Runtime {

enum class UtfKernel {
    portable,  ///< plain C++, words of 64 bits: built everywhere
    ssse3,     ///< 16 bytes at a time: x86-64 processors that have SSSE3
    avx2,      ///< 32 bytes at a time: x86-64 processors that have AVX2
};

/// The kernel's name as the tests print it ("portable", "ssse3", "avx2").
[[nodiscard]] std::string_view nameOf(UtfKernel kernel) noexcept;

/// Whether `kernel` is built for this target and runs on this processor.
[[nodiscard]] bool isSupported(UtfKernel kernel) noexcept;

/// The kernel that the conversions use now.
[[nodiscard]] UtfKernel activeUtfKernel() noexcept;

/// Makes every later conversion, on every thread, use `kernel`, or the best one again
/// when `kernel` is empty; returns false, changing nothing, when `kernel` is not
/// supported. For the tests and the fuzzer, which run each kernel on one machine; a
/// conversion that runs meanwhile uses the one or the other.
bool forceUtfKernel(std::optional<UtfKernel> kernel) noexcept;

}  // namespace TamselFacade::Runtime

namespace TamselFacade::Runtime::detail {

template <typename Input, typename Output>
struct Progress {
    const Input* p;
    Output* q;
};

/// What each kernel provides. Every function reads only inside [p, end) and writes only
/// inside the room its caller gives, which it may fill beyond what it reports as written.
struct UtfKernelTable {
    /// Copies the units of [p, end) that are ASCII (1..0x7F when `…BeforeNul`, which stops
    /// at NUL too) to q, narrowed, until the first that is not; returns how many. q has room
    /// for end - p bytes.
    std::size_t (*narrowAscii)(const char16_t* p, const char16_t* end, char* q) noexcept;
    std::size_t (*narrowAsciiBeforeNul)(const char16_t* p, const char16_t* end, char* q) noexcept;
    /// As narrowAscii, the other way: bytes to units. q has room for end - p units.
    std::size_t (*widenAscii)(const char* p, const char* end, char16_t* q) noexcept;
    std::size_t (*widenAsciiBeforeNul)(const char* p, const char* end, char16_t* q) noexcept;
    /// The position of the first NUL unit (byte) of [p, end), or end - p.
    std::size_t (*findNul)(const char16_t* p, const char16_t* end) noexcept;
    std::size_t (*findNulByte)(const char* p, const char* end) noexcept;
    /// The exact size of the conversion of [p, end): UTF-16 units of UTF-8 (setting
    /// `wellFormed` when the kernel checked that it is, which its decode then trusts), bytes
    /// of UTF-16.
    std::size_t (*utf16Length)(const char* p, const char* end, bool& wellFormed) noexcept;
    std::size_t (*utf8Length)(const char16_t* p, const char16_t* end) noexcept;
    /// Converts UTF-8 from p (a character boundary) into [q, qEnd); stops at a character
    /// boundary, at end or where the room ends, and leaves the rest to the caller.
    /// `wellFormed`: this kernel's utf16Length found [p, end) well-formed.
    Progress<char, char16_t> (*decode)(const char* p, const char* end, char16_t* q, char16_t* qEnd,
                                       bool wellFormed) noexcept;
    /// Converts UTF-16 from p (not the low half of a pair whose high half came before)
    /// into [q, qEnd); stops at a character boundary, at end or where the room ends, and
    /// leaves the rest to the caller.
    Progress<char16_t, char> (*encode)(const char16_t* p, const char16_t* end, char* q,
                                       char* qEnd) noexcept;
};

/// The kernels; null for one that is not built on this target. The portable kernel's
/// decode and encode convert everything to the end, or as much as fits: the rest of any
/// conversion goes to it.
extern const UtfKernelTable portableKernel;
extern const UtfKernelTable* const ssse3Kernel;
extern const UtfKernelTable* const avx2Kernel;

/// The active kernel's table, null until the first conversion or forceUtfKernel. The tables
/// are constants, so the pointer needs no ordering with anything else.
extern std::atomic<const UtfKernelTable*> activeTable;

/// Sets activeTable to the best kernel, unless forceUtfKernel came first; returns it.
[[nodiscard]] const UtfKernelTable& chooseKernel() noexcept;

/// The table of the active kernel.
[[nodiscard]] inline const UtfKernelTable& activeKernelTable() noexcept {
    const UtfKernelTable* const table = activeTable.load(std::memory_order_relaxed);
    return table != nullptr ? *table : chooseKernel();
}

/// The table of `kernel`, which must be supported.
[[nodiscard]] const UtfKernelTable& kernelTable(UtfKernel kernel) noexcept;

/// As Runtime::utf16ToUtf8(text, out, upTo), through `kernel`, which must be supported.
void utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo, UtfKernel kernel);

/// As Runtime::utf8ToUtf16(text, out, upTo), through `kernel`, which must be supported.
void utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo, UtfKernel kernel);

/// As the returning Runtime::utf16ToUtf8 and utf8ToUtf16, through `kernel`.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text, UpTo upTo, UtfKernel kernel);
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text, UpTo upTo, UtfKernel kernel);

}  // namespace TamselFacade::Runtime::detail
