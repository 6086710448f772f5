#include "runtime/Utf.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/FindNul.h"
#include "runtime/UtfKernel.h"

// Each conversion writes its result straight into the output string, sized once at a bound
// of the result and cut to the result's size after. The kernel copies the leading run of
// ASCII, which in ASCII text is all of it: that is one pass, which also finds a NUL that
// ends the text. What follows the run goes to the kernel's converter of other text, and
// what that leaves (the last bytes, and ill-formed UTF-8 that the vector kernels do not
// decode) to the portable kernel, which follows the rules one character at a time.
namespace TamselFacade::Runtime {
namespace {

using detail::UtfKernelTable;

// Sizes `out` to `size`, has `write` fill it from its start (what `out` holds there now is
// kept) and return the size of the result, and cuts `out` to that size. Where the standard
// library allows, the string is not filled with zeros first: for long text that costs as
// much as converting ASCII.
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

// An empty string for a result of at most `size` elements. std::basic_string grows its own
// storage to at least twice what it was, so a result a little longer than the string's own
// storage (a 16-character name, say) is given its exact size at construction instead.
template <typename String>
String emptyWithRoomFor(std::size_t size) {
    String out;
    if (size > out.capacity() && size < 2 * out.capacity()) {
        out = String(size, typename String::value_type{});
    }
    return out;
}

// A result that holds much less than its storage gives the rest back: a returned string may
// be kept long, a reused one is expected to keep its storage.
template <typename String>
String withoutSlack(String result) {
    if (result.capacity() - result.size() > result.size() / 8) {
        result.shrink_to_fit();
    }
    return result;
}

// What follows the leading run of ASCII, [rest, end), converted into q, which has a unit
// for each byte; returns the end of the result. Out of line, so that the run, often the
// whole text, costs no more than its copy.
[[gnu::noinline]] char16_t* decodeRest(const char* rest, const char* end, char16_t* q,
                                       char16_t* qEnd, UpTo upTo,
                                       const UtfKernelTable& kernel) noexcept {
    const char* const last =
        upTo == UpTo::firstNul
            ? rest + findNul(std::string_view(rest, static_cast<std::size_t>(end - rest)))
            : end;
    const auto progress = kernel.decode(rest, last, q, qEnd);
    return detail::portableKernel.decode(progress.p, last, progress.q, qEnd).q;
}

void toUtf16(std::string_view text, std::u16string& out, UpTo upTo, const UtfKernelTable& kernel) {
    const char* const p = text.data();
    const char* const end = p + text.size();
    out.clear();  // so that growing copies nothing
    // One unit at most for each byte.
    overwrite(out, text.size(), [&](char16_t* q, std::size_t room) noexcept {
        const std::size_t ascii = upTo == UpTo::firstNul ? kernel.widenAsciiBeforeNul(p, end, q)
                                                         : kernel.widenAscii(p, end, q);
        const char* const rest = p + ascii;
        if (rest == end || (upTo == UpTo::firstNul && *rest == '\0')) {
            return ascii;
        }
        return static_cast<std::size_t>(decodeRest(rest, end, q + ascii, q + room, upTo, kernel) -
                                        q);
    });
}

// As decodeRest, the other way: `out` holds the leading run of `ascii` bytes, and grows to
// take the rest.
[[gnu::noinline]] void encodeRest(const char16_t* rest, const char16_t* end, std::string& out,
                                  std::size_t ascii, UpTo upTo, const UtfKernelTable& kernel) {
    const char16_t* const last = upTo == UpTo::firstNul ? rest + kernel.findNul(rest, end) : end;
    // Three bytes at most for each unit.
    overwrite(out, ascii + 3 * static_cast<std::size_t>(last - rest),
              [&](char* q, std::size_t room) noexcept {
                  auto progress = kernel.encode(rest, last, q + ascii, q + room);
                  progress = detail::portableKernel.encode(progress.p, last, progress.q, q + room);
                  return static_cast<std::size_t>(progress.q - q);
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
    if (rest != end && (upTo == UpTo::end || *rest != u'\0')) {
        encodeRest(rest, end, out, ascii, upTo, kernel);
    }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text, UpTo upTo) {
    auto out = emptyWithRoomFor<std::string>(text.size());
    utf16ToUtf8(text, out, upTo);
    return withoutSlack(std::move(out));
}

std::u16string utf8ToUtf16(std::string_view text, UpTo upTo) {
    auto out = emptyWithRoomFor<std::u16string>(text.size());
    utf8ToUtf16(text, out, upTo);
    return withoutSlack(std::move(out));
}

void utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo) {
    toUtf8(text, out, upTo, detail::activeKernelTable());
}

void utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo) {
    toUtf16(text, out, upTo, detail::activeKernelTable());
}

void detail::utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo, UtfKernel kernel) {
    toUtf8(text, out, upTo, kernelTable(kernel));
}

void detail::utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo, UtfKernel kernel) {
    toUtf16(text, out, upTo, kernelTable(kernel));
}

bool isWellFormedUtf16(std::u16string_view text) noexcept {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index];
        if ((unit & 0xF800U) != 0xD800U) {
            continue;
        }
        // A high surrogate followed by a low one is a pair; any other surrogate is lone.
        if ((unit & 0xFC00U) != 0xD800U || index + 1 == text.size() ||
            (text[index + 1] & 0xFC00U) != 0xDC00U) {
            return false;
        }
        ++index;
    }
    return true;
}

}  // namespace TamselFacade::Runtime
