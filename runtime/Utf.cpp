#include "runtime/Utf.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/UtfKernel.h"

// Each conversion writes its result straight into the output string. The kernel copies the
// leading run of ASCII, which in ASCII text is all of it; what follows the run goes to the
// kernel's converter of other text, and what that leaves (the last bytes, and ill-formed
// UTF-8 that the vector kernels do not decode) to the portable kernel, which follows the
// rules one character at a time. A returned string is sized once, at the exact size that
// the kernel counts first; a reused one at a bound of the result, and cut after.
namespace TamselFacade::Runtime {
namespace {

using detail::UtfKernelTable;

// Sizes `out` to `size`, has `write` fill it from its start (what `out` holds there now is
// kept) and return the size of the result, and cuts `out` to that size. Where the standard
// library allows, the string is not filled with zeros first.
template <typename String, typename Write>
void overwrite(String& out, std::size_t size, Write write) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    out.resize_and_overwrite(size,
                             [&write](typename String::value_type* data,
                                      std::size_t room) noexcept { return write(data, room); });
#else
    out.resize(size);
    out.resize(write(out.data(), size));
#endif
}

template <typename Unit>
std::size_t sizeOf(const Unit* from, const Unit* to) noexcept {
    return static_cast<std::size_t>(to - from);
}

// What follows the leading run of ASCII, [rest, end), converted into [q, qEnd); returns
// the end of the result. Out of line, so that the run, often the whole text, costs no more
// than its copy.
[[gnu::noinline]] char16_t* decodeRest(const char* rest, const char* end, char16_t* q,
                                       char16_t* qEnd, UpTo upTo,
                                       const UtfKernelTable& kernel) noexcept {
    const char* const last = upTo == UpTo::firstNul ? rest + kernel.findNulByte(rest, end) : end;
    const auto progress = kernel.decode(rest, last, q, qEnd);
    return detail::portableKernel.decode(progress.p, last, progress.q, qEnd).q;
}

// [p, end) into the `room` units at q; returns how many it wrote.
std::size_t decodeInto(const char* p, const char* end, char16_t* q, std::size_t room, UpTo upTo,
                       const UtfKernelTable& kernel) noexcept {
    // A run of ASCII gives a unit for each byte.
    const char* const runEnd = p + std::min(sizeOf(p, end), room);
    const std::size_t ascii = upTo == UpTo::firstNul ? kernel.widenAsciiBeforeNul(p, runEnd, q)
                                                     : kernel.widenAscii(p, runEnd, q);
    const char* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == '\0')) {
        return ascii;
    }
    return sizeOf(q, decodeRest(rest, end, q + ascii, q + room, upTo, kernel));
}

// As decodeRest, the other way.
[[gnu::noinline]] char* encodeRest(const char16_t* rest, const char16_t* end, char* q, char* qEnd,
                                   const UtfKernelTable& kernel) noexcept {
    const auto progress = kernel.encode(rest, end, q, qEnd);
    return detail::portableKernel.encode(progress.p, end, progress.q, qEnd).q;
}

void toUtf16(std::string_view text, std::u16string& out, UpTo upTo, const UtfKernelTable& kernel) {
    out.clear();  // so that growing copies nothing
    // One unit at most for each byte.
    overwrite(out, text.size(), [&](char16_t* q, std::size_t room) noexcept {
        return decodeInto(text.data(), text.data() + text.size(), q, room, upTo, kernel);
    });
}

void toUtf8(std::u16string_view text, std::string& out, UpTo upTo, const UtfKernelTable& kernel) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    out.clear();
    // A byte for each unit of ASCII; the rest, if any, is sized when it is found.
    std::size_t ascii = 0;
    overwrite(out, text.size(), [&](char* q, std::size_t /*room*/) noexcept {
        ascii = upTo == UpTo::firstNul ? kernel.narrowAsciiBeforeNul(p, end, q)
                                       : kernel.narrowAscii(p, end, q);
        return ascii;
    });
    const char16_t* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == u'\0')) {
        return;
    }
    const char16_t* const last = upTo == UpTo::firstNul ? rest + kernel.findNul(rest, end) : end;
    // Three bytes at most for each unit.
    overwrite(out, ascii + 3 * sizeOf(rest, last), [&](char* q, std::size_t room) noexcept {
        return sizeOf(q, encodeRest(rest, last, q + ascii, q + room, kernel));
    });
}

// The returning forms count the result first, then convert into a string of that size.
std::u16string toNewUtf16(std::string_view text, UpTo upTo, const UtfKernelTable& kernel) {
    const char* const p = text.data();
    const char* const end =
        p + (upTo == UpTo::firstNul ? kernel.findNulByte(p, p + text.size()) : text.size());
    std::u16string out(kernel.utf16Length(p, end), u'\0');
    out.resize(decodeInto(p, end, out.data(), out.size(), UpTo::end, kernel));
    return out;
}

std::string toNewUtf8(std::u16string_view text, UpTo upTo, const UtfKernelTable& kernel) {
    const char16_t* const p = text.data();
    const char16_t* const end =
        p + (upTo == UpTo::firstNul ? kernel.findNul(p, p + text.size()) : text.size());
    std::string out(kernel.utf8Length(p, end), '\0');
    // A run of ASCII gives a byte for each unit, and other text more: the run fits.
    char* const q = out.data();
    const std::size_t ascii = kernel.narrowAscii(p, end, q);
    if (p + ascii != end) {
        out.resize(sizeOf(q, encodeRest(p + ascii, end, q + ascii, q + out.size(), kernel)));
    }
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
