#include "runtime/Utf.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/UtfKernel.h"
#include "runtime/UtfRules.h"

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

// The two directions, for the functions below, written once for both.
struct Decoding {
    using In = char;
    using Out = char16_t;
    using Result = std::u16string;
    static constexpr std::size_t bound = 1;  // units of the result for each input unit

    static std::size_t run(const UtfKernelTable& kernel, UpTo upTo, const In* p, const In* end,
                           Out* q) noexcept {
        return upTo == UpTo::firstNul ? kernel.widenAsciiBeforeNul(p, end, q)
                                      : kernel.widenAscii(p, end, q);
    }
    static std::size_t findNul(const UtfKernelTable& kernel, const In* p, const In* end) noexcept {
        return kernel.findNulByte(p, end);
    }
    static std::size_t length(const UtfKernelTable& kernel, const In* p, const In* end,
                              bool& wellFormed) noexcept {
        return kernel.utf16Length(p, end, wellFormed);
    }
    static detail::Progress<In, Out> convert(const UtfKernelTable& kernel, const In* p,
                                             const In* end, Out* q, Out* qEnd,
                                             bool wellFormed) noexcept {
        return kernel.decode(p, end, q, qEnd, wellFormed);
    }
};

struct Encoding {
    using In = char16_t;
    using Out = char;
    using Result = std::string;
    static constexpr std::size_t bound = 3;

    static std::size_t run(const UtfKernelTable& kernel, UpTo upTo, const In* p, const In* end,
                           Out* q) noexcept {
        return upTo == UpTo::firstNul ? kernel.narrowAsciiBeforeNul(p, end, q)
                                      : kernel.narrowAscii(p, end, q);
    }
    static std::size_t findNul(const UtfKernelTable& kernel, const In* p, const In* end) noexcept {
        return kernel.findNul(p, end);
    }
    static std::size_t length(const UtfKernelTable& kernel, const In* p, const In* end,
                              bool& /*wellFormed*/) noexcept {
        return kernel.utf8Length(p, end);
    }
    static detail::Progress<In, Out> convert(const UtfKernelTable& kernel, const In* p,
                                             const In* end, Out* q, Out* qEnd,
                                             bool /*wellFormed*/) noexcept {
        return kernel.encode(p, end, q, qEnd);
    }
};

// [p, end) converted into [q, qEnd), which has room for all of it; returns the end of the
// result. A run of ASCII first (limited to the room: it gives an output unit for each
// input unit), then the kernel's converter, then the portable kernel for what that leaves.
// Out of line, so that a run of ASCII, often the whole text, costs no more than its copy.
template <typename D>
[[gnu::noinline]] typename D::Out* convertRest(const typename D::In* p, const typename D::In* end,
                                               typename D::Out* q, typename D::Out* qEnd,
                                               bool wellFormed,
                                               const UtfKernelTable& kernel) noexcept {
    const std::size_t ascii =
        D::run(kernel, UpTo::end, p, p + std::min(sizeOf(p, end), sizeOf(q, qEnd)), q);
    if (p + ascii == end) {
        return q + ascii;
    }
    const auto progress = D::convert(kernel, p + ascii, end, q + ascii, qEnd, wellFormed);
    return D::convert(detail::portableKernel, progress.p, end, progress.q, qEnd, false).q;
}

// [p, end) into q, which has room for the bound of the result; returns the size of the
// result. The kernel copies the leading run of ASCII, which in ASCII text is all of it:
// one pass, which also finds a NUL that ends the text.
template <typename D>
std::size_t convertInto(const typename D::In* p, const typename D::In* end, typename D::Out* q,
                        UpTo upTo, const UtfKernelTable& kernel) noexcept {
    const std::size_t ascii = D::run(kernel, upTo, p, end, q);
    const auto* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == 0)) {
        return ascii;
    }
    const auto* const last = upTo == UpTo::firstNul ? rest + D::findNul(kernel, rest, end) : end;
    return sizeOf(
        q, convertRest<D>(rest, last, q + ascii, q + D::bound * sizeOf(p, end), false, kernel));
}

// Text as long as this (a name, a log line) is converted into room for the bound of its
// result; longer text is counted first, which costs less than filling the bound.
constexpr std::size_t shortText = 256;

// The reusing forms copy the leading run of ASCII into the room that `out` holds already
// (in text like the one converted before, often all of it). What that leaves is, in short
// text, converted on the stack and copied; in longer text converted into `out` made as long
// as the bound of the result and cut after, which reads the text once. Growing fills only
// what `out` did not hold before: for texts of like size, little.
template <typename D>
void convertReusing(std::basic_string_view<typename D::In> text, typename D::Result& out, UpTo upTo,
                    const UtfKernelTable& kernel) {
    const auto* const p = text.data();
    const auto* const end = p + text.size();
    const std::size_t ascii =
        D::run(kernel, upTo, p, p + std::min(text.size(), out.size()), out.data());
    const auto* const rest = p + ascii;
    if (rest == end || (upTo == UpTo::firstNul && *rest == 0)) {
        out.resize(ascii);
        return;
    }
    if (text.size() <= shortText) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): written before it is read
        std::array<typename D::Out, D::bound * shortText> buffer;
        out.assign(buffer.data(), convertInto<D>(p, end, buffer.data(), upTo, kernel));
        return;
    }
    const auto* const last = upTo == UpTo::firstNul ? rest + D::findNul(kernel, rest, end) : end;
    makeRoom(out, ascii, ascii + D::bound * sizeOf(rest, last));
    auto* const q = out.data();
    out.resize(sizeOf(q, convertRest<D>(rest, last, q + ascii, q + out.size(), false, kernel)));
}

// The length of the leading run of ASCII of [p, end) (which NUL ends too, with
// UpTo::firstNul): the kernel copies it a stretch at a time into a buffer on the stack,
// which stays in the cache, so that the text is read once and nothing is written to memory.
template <typename D>
std::size_t asciiRun(const typename D::In* p, const typename D::In* end, UpTo upTo,
                     const UtfKernelTable& kernel) noexcept {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): written, never read
    std::array<typename D::Out, 4096 / sizeof(typename D::Out)> buffer;
    std::size_t run = 0;
    for (;;) {
        const std::size_t stretch = std::min(sizeOf(p + run, end), buffer.size());
        const std::size_t ascii = D::run(kernel, upTo, p + run, p + run + stretch, buffer.data());
        run += ascii;
        if (ascii != stretch || stretch == 0) {
            return run;
        }
    }
}

// The returning forms convert short text on the stack and copy it into the result. Longer
// text is built from its leading run of ASCII, widened or narrowed in the one pass that
// writes the result, when that is all of it (before C++23, a string of another size would
// be filled first and then written); other text is counted and converted into a string of
// that size.
template <typename D>
typename D::Result convertNew(std::basic_string_view<typename D::In> text, UpTo upTo,
                              const UtfKernelTable& kernel) {
    const auto* const p = text.data();
    if (text.size() <= shortText) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): written before it is read
        std::array<typename D::Out, D::bound * shortText> buffer;
        return {buffer.data(), convertInto<D>(p, p + text.size(), buffer.data(), upTo, kernel)};
    }
    const auto* end = p + text.size();
    const auto* const rest = p + asciiRun<D>(p, end, upTo, kernel);
    if (rest == end || (upTo == UpTo::firstNul && *rest == 0)) {
        using Unsigned = std::make_unsigned_t<typename D::In>;
        return {reinterpret_cast<const Unsigned*>(p), reinterpret_cast<const Unsigned*>(rest)};
    }
    end = upTo == UpTo::firstNul ? rest + D::findNul(kernel, rest, end) : end;
    bool wellFormed = false;
    typename D::Result out(sizeOf(p, rest) + D::length(kernel, rest, end, wellFormed), 0);
    auto* const q = out.data();
    out.resize(sizeOf(q, convertRest<D>(p, end, q, q + out.size(), wellFormed, kernel)));
    return out;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text, UpTo upTo) {
    return convertNew<Encoding>(text, upTo, detail::activeKernelTable());
}

std::u16string utf8ToUtf16(std::string_view text, UpTo upTo) {
    return convertNew<Decoding>(text, upTo, detail::activeKernelTable());
}

void utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo) {
    convertReusing<Encoding>(text, out, upTo, detail::activeKernelTable());
}

void utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo) {
    convertReusing<Decoding>(text, out, upTo, detail::activeKernelTable());
}

std::size_t findNul(std::string_view text) noexcept {
    return detail::activeKernelTable().findNulByte(text.data(), text.data() + text.size());
}

void detail::utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo, UtfKernel kernel) {
    convertReusing<Encoding>(text, out, upTo, kernelTable(kernel));
}

void detail::utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo, UtfKernel kernel) {
    convertReusing<Decoding>(text, out, upTo, kernelTable(kernel));
}

std::string detail::utf16ToUtf8(std::u16string_view text, UpTo upTo, UtfKernel kernel) {
    return convertNew<Encoding>(text, upTo, kernelTable(kernel));
}

std::u16string detail::utf8ToUtf16(std::string_view text, UpTo upTo, UtfKernel kernel) {
    return convertNew<Decoding>(text, upTo, kernelTable(kernel));
}

bool isWellFormedUtf16(std::u16string_view text) noexcept {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p != end) {
        std::size_t units = 0;
        UtfRules::characterAt(p, end, units);
        if (units == 1 && UtfRules::isSurrogate(*p)) {
            return false;  // a surrogate that is not part of a pair
        }
        p += units;
    }
    return true;
}

}  // namespace TamselFacade::Runtime
