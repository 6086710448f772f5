#include "runtime/Utf.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/UtfKernel.h"

// Each conversion writes its result straight into the output string. The kernel copies
// runs of ASCII; what follows a run goes to the kernel's
// converter of other text, and what that leaves (the last bytes, and ill-formed UTF-8 that
// the vector kernels do not decode) to the portable kernel, which follows the rules one
// character at a time.
namespace TamselFacade::Runtime {
namespace {

using detail::UtfKernelTable;

template <typename Unit>
std::size_t sizeOf(const Unit* from, const Unit* to) noexcept {
    return static_cast<std::size_t>(to - from);
}

// Makes `out` at least `size` long, keeping its first `kept` elements. The standard library
// (before C++23) fills what a string grows by: what `out` already holds is not filled
// again, so a caller that reuses `out` for texts of like size pays for no filling.
template <typename String>
void makeRoom(String& out, std::size_t kept, std::size_t size) {
    if (out.size() >= size) {
        return;
    }
    if (size > out.capacity()) {
        out.resize(kept);  // so that growing copies only what is kept
    }
    out.resize(size);
}

// The text that follows a run of ASCII, [p, end), converted into [q, qEnd), which has room
// for all of it; returns the end of the result. Its own run of ASCII first, then the
// kernel's converter, then the portable kernel for what that leaves. Out of line, so that a
// run of ASCII, often the whole text, costs no more than its copy.
[[gnu::noinline]] char16_t* decodeRest(const char* p, const char* end, char16_t* q, char16_t* qEnd,
                                       bool wellFormed, const UtfKernelTable& kernel) noexcept {
    // A run of ASCII gives a unit for each byte.
    const std::size_t ascii =
        kernel.widenAscii(p, p + std::min(sizeOf(p, end), sizeOf(q, qEnd)), q);
    if (p + ascii == end) {
        return q + ascii;
    }
    const auto progress = kernel.decode(p + ascii, end, q + ascii, qEnd, wellFormed);
    return detail::portableKernel.decode(progress.p, end, progress.q, qEnd, false).q;
}

[[gnu::noinline]] char* encodeRest(const char16_t* p, const char16_t* end, char* q, char* qEnd,
                                   const UtfKernelTable& kernel) noexcept {
    // A run of ASCII gives a byte for each unit, and other text more: the run fits.
    const std::size_t ascii = kernel.narrowAscii(p, end, q);
    if (p + ascii == end) {
        return q + ascii;
    }
    const auto progress = kernel.encode(p + ascii, end, q + ascii, qEnd);
    return detail::portableKernel.encode(progress.p, end, progress.q, qEnd).q;
}

// Converts [p, end) into q, which has room for the bound of the result (a unit for each
// byte, three bytes for each unit); returns the size of the result. The kernel copies the
// leading run of ASCII, which in ASCII text is all of it: that is one pass, which also finds
// a NUL that ends the text.
std::size_t decodeInto(const char* p, const char* end, char16_t* q, UpTo upTo,
                       const UtfKernelTable& kernel) noexcept {
    const std::size_t ascii = upTo == UpTo::firstNul ? kernel.widenAsciiBeforeNul(p, end, q)
                                                     : kernel.widenAscii(p, end, q);
    const char* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == '\0')) {
        return ascii;
    }
    const char* const last = upTo == UpTo::firstNul ? rest + kernel.findNulByte(rest, end) : end;
    return sizeOf(q, decodeRest(rest, last, q + ascii, q + sizeOf(p, end), false, kernel));
}

std::size_t encodeInto(const char16_t* p, const char16_t* end, char* q, UpTo upTo,
                       const UtfKernelTable& kernel) noexcept {
    const std::size_t ascii = upTo == UpTo::firstNul ? kernel.narrowAsciiBeforeNul(p, end, q)
                                                     : kernel.narrowAscii(p, end, q);
    const char16_t* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == u'\0')) {
        return ascii;
    }
    const char16_t* const last = upTo == UpTo::firstNul ? rest + kernel.findNul(rest, end) : end;
    return sizeOf(q, encodeRest(rest, last, q + ascii, q + 3 * sizeOf(p, end), kernel));
}

// Text as long as this (a name, a log line) is converted into room for the bound of its
// result; longer text is counted first, which costs less than filling the bound.
constexpr std::size_t shortText = 256;

// The reusing forms: short text into `out` sized at the bound and cut after; longer text
// has its leading run of ASCII copied into the room that `out` holds already (in ASCII
// text converted before, all of it), and the rest counted, `out` made that long, and
// converted. Growing fills only what `out` did not hold before: for texts of like size,
// next to nothing.
void toUtf16(std::string_view text, std::u16string& out, UpTo upTo, const UtfKernelTable& kernel) {
    const char* const p = text.data();
    const char* const end = p + text.size();
    if (text.size() <= shortText) {
        makeRoom(out, 0, text.size());
        out.resize(decodeInto(p, end, out.data(), upTo, kernel));
        return;
    }
    const char* const runEnd = p + std::min(text.size(), out.size());
    const std::size_t ascii = upTo == UpTo::firstNul
                                  ? kernel.widenAsciiBeforeNul(p, runEnd, out.data())
                                  : kernel.widenAscii(p, runEnd, out.data());
    const char* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == '\0')) {
        out.resize(ascii);
        return;
    }
    const char* const last = upTo == UpTo::firstNul ? rest + kernel.findNulByte(rest, end) : end;
    bool wellFormed = false;
    makeRoom(out, ascii, ascii + kernel.utf16Length(rest, last, wellFormed));
    char16_t* const q = out.data();
    out.resize(sizeOf(q, decodeRest(rest, last, q + ascii, q + out.size(), wellFormed, kernel)));
}

void toUtf8(std::u16string_view text, std::string& out, UpTo upTo, const UtfKernelTable& kernel) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    if (text.size() <= shortText) {
        makeRoom(out, 0, 3 * text.size());
        out.resize(encodeInto(p, end, out.data(), upTo, kernel));
        return;
    }
    const char16_t* const runEnd = p + std::min(text.size(), out.size());
    const std::size_t ascii = upTo == UpTo::firstNul
                                  ? kernel.narrowAsciiBeforeNul(p, runEnd, out.data())
                                  : kernel.narrowAscii(p, runEnd, out.data());
    const char16_t* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == u'\0')) {
        out.resize(ascii);
        return;
    }
    const char16_t* const last = upTo == UpTo::firstNul ? rest + kernel.findNul(rest, end) : end;
    makeRoom(out, ascii, ascii + kernel.utf8Length(rest, last));
    char* const q = out.data();
    out.resize(sizeOf(q, encodeRest(rest, last, q + ascii, q + out.size(), kernel)));
}

// The returning forms convert short text on the stack and copy it into the result; longer
// text is counted first and converted into a string of that size.

std::u16string toNewUtf16(std::string_view text, UpTo upTo, const UtfKernelTable& kernel) {
    const char* const p = text.data();
    if (text.size() <= shortText) {
        std::array<char16_t, shortText> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        return {buffer.data(), decodeInto(p, p + text.size(), buffer.data(), upTo, kernel)};
    }
    const char* const end =
        p + (upTo == UpTo::firstNul ? kernel.findNulByte(p, p + text.size()) : text.size());
    bool wellFormed = false;
    std::u16string out(kernel.utf16Length(p, end, wellFormed), u'\0');
    char16_t* const q = out.data();
    out.resize(sizeOf(q, decodeRest(p, end, q, q + out.size(), wellFormed, kernel)));
    return out;
}

std::string toNewUtf8(std::u16string_view text, UpTo upTo, const UtfKernelTable& kernel) {
    const char16_t* const p = text.data();
    if (text.size() <= shortText) {
        std::array<char, 3 * shortText> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        return {buffer.data(), encodeInto(p, p + text.size(), buffer.data(), upTo, kernel)};
    }
    const char16_t* const end =
        p + (upTo == UpTo::firstNul ? kernel.findNul(p, p + text.size()) : text.size());
    std::string out(kernel.utf8Length(p, end), '\0');
    char* const q = out.data();
    out.resize(sizeOf(q, encodeRest(p, end, q, q + out.size(), kernel)));
    return out;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text, UpTo upTo) {
    return toNewUtf8(text, upTo, detail::activeKernelTable());
}

std::u16string utf8ToUtf16(std::string_view text, UpTo upTo) {
    return toNewUtf16(text, upTo, detail::activeKernelTable());
}

void utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo) {
    toUtf8(text, out, upTo, detail::activeKernelTable());
}

void utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo) {
    toUtf16(text, out, upTo, detail::activeKernelTable());
}

std::size_t findNul(std::string_view text) noexcept {
    return detail::activeKernelTable().findNulByte(text.data(), text.data() + text.size());
}

void detail::utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo, UtfKernel kernel) {
    toUtf8(text, out, upTo, kernelTable(kernel));
}

void detail::utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo, UtfKernel kernel) {
    toUtf16(text, out, upTo, kernelTable(kernel));
}

std::string detail::utf16ToUtf8(std::u16string_view text, UpTo upTo, UtfKernel kernel) {
    return toNewUtf8(text, upTo, kernelTable(kernel));
}

std::u16string detail::utf8ToUtf16(std::string_view text, UpTo upTo, UtfKernel kernel) {
    return toNewUtf16(text, upTo, kernelTable(kernel));
}

}  // namespace TamselFacade::Runtime
