// Both text conversions on any input. The input's bytes are taken once as 8-bit text and
// once as UTF-16 code units (pairs of bytes, little end first). For each direction:
// the result equals the reference rules of FuzzSupport.h, is well formed, and well-formed
// input survives the round trip exactly; Helper::Convert does the same up to the first NUL
// and never raises for present text. The reusing overloads give the same results as the
// returning ones, also when their output string keeps the previous input's capacity; every
// kernel that this processor runs gives what the portable one, which converts one
// character at a time, gives, with and without the cut at the first NUL; findNul finds the
// first NUL wherever the text starts in memory. The input repeated to some kilobytes goes
// through every kernel as well.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <TamselFacade/FacadeText.h>

#include <TamselFacade/Helper.h>
#include "fuzz/FuzzSupport.h"
#include "runtime/Utf.h"
#include "runtime/UtfKernel.h"

namespace {

using TamselFuzz::require;

std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }
std::u16string_view upToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

using TamselFacade::Runtime::UpTo;
using TamselFacade::Runtime::UtfKernel;

constexpr UtfKernel kernels[] = {UtfKernel::ssse3, UtfKernel::avx2};

// findNul at every start within the first block, so that each alignment is met.
void checkFindNul(std::string_view bytes) {
    for (std::size_t start = 0; start < bytes.size() && start < 64; ++start) {
        const std::string_view text = bytes.substr(start);
        const std::size_t expected = std::min(text.find('\0'), text.size());
        require(TamselFacade::Runtime::findNul(text) == expected, "findNul differs from find");
        for (const UtfKernel kernel : kernels) {
            if (TamselFacade::Runtime::isSupported(kernel)) {
                require(TamselFacade::Runtime::detail::kernelTable(kernel).findNulByte(
                            text.data(), text.data() + text.size()) == expected,
                        "a kernel's findNul differs from find");
            }
        }
    }
}

void checkEightBitToFacade(std::string_view bytes) {
    namespace Runtime = TamselFacade::Runtime;
    const std::u16string converted = Runtime::utf8ToUtf16(bytes);
    require(converted == TamselFuzz::referenceUtf8ToUtf16(bytes),
            "utf8ToUtf16 differs from the reference");
    static std::u16string portable;
    static std::u16string byKernel;
    Runtime::detail::utf8ToUtf16(bytes, portable, UpTo::end, UtfKernel::portable);
    require(portable == converted, "the portable kernel's utf8ToUtf16 differs");
    const std::u16string beforeNul = Runtime::utf8ToUtf16(upToNul(bytes));
    for (const UtfKernel kernel : kernels) {
        if (Runtime::isSupported(kernel)) {
            Runtime::detail::utf8ToUtf16(bytes, byKernel, UpTo::end, kernel);
            require(byKernel == portable, "a kernel's utf8ToUtf16 differs from the portable one");
            Runtime::detail::utf8ToUtf16(bytes, byKernel, UpTo::firstNul, kernel);
            require(byKernel == beforeNul, "a kernel's utf8ToUtf16 up to the first NUL differs");
            require(Runtime::detail::utf8ToUtf16(bytes, UpTo::end, kernel) == portable &&
                        Runtime::detail::utf8ToUtf16(bytes, UpTo::firstNul, kernel) == beforeNul,
                    "a kernel's returning utf8ToUtf16 differs");
        }
    }
    require(TamselFuzz::isWellFormedUtf16(converted), "utf8ToUtf16 gave ill-formed UTF-16");

    static std::u16string reused;  // keeps the capacity of earlier, longer inputs
    Runtime::utf8ToUtf16(bytes, reused);
    require(reused == converted, "utf8ToUtf16 into a reused string differs");

    if (TamselFuzz::isWellFormedUtf8(bytes)) {
        require(Runtime::utf16ToUtf8(converted) == bytes, "UTF-8 round trip is not exact");
    }

    const std::u16string facade = TamselFacade::Helper::Convert(std::string(bytes));
    require(facade == TamselFuzz::referenceUtf8ToUtf16(upToNul(bytes)),
            "Helper::Convert(8-bit) differs from the reference up to the first NUL");
    static std::u16string facadeReused;
    TamselFacade::Helper::Convert(std::string(bytes), facadeReused);
    require(facadeReused == facade, "Helper::Convert(8-bit) into a reused string differs");
}

void checkFacadeToEightBit(std::u16string_view units) {
    namespace Runtime = TamselFacade::Runtime;
    const std::string converted = Runtime::utf16ToUtf8(units);
    require(converted == TamselFuzz::referenceUtf16ToUtf8(units),
            "utf16ToUtf8 differs from the reference");
    static std::string portable;
    static std::string byKernel;
    Runtime::detail::utf16ToUtf8(units, portable, UpTo::end, UtfKernel::portable);
    require(portable == converted, "the portable kernel's utf16ToUtf8 differs");
    const std::string beforeNul = Runtime::utf16ToUtf8(upToNul(units));
    for (const UtfKernel kernel : kernels) {
        if (Runtime::isSupported(kernel)) {
            Runtime::detail::utf16ToUtf8(units, byKernel, UpTo::end, kernel);
            require(byKernel == portable, "a kernel's utf16ToUtf8 differs from the portable one");
            Runtime::detail::utf16ToUtf8(units, byKernel, UpTo::firstNul, kernel);
            require(byKernel == beforeNul, "a kernel's utf16ToUtf8 up to the first NUL differs");
            require(Runtime::detail::utf16ToUtf8(units, UpTo::end, kernel) == portable &&
                        Runtime::detail::utf16ToUtf8(units, UpTo::firstNul, kernel) == beforeNul,
                    "a kernel's returning utf16ToUtf8 differs");
        }
    }
    require(TamselFuzz::isWellFormedUtf8(converted), "utf16ToUtf8 gave ill-formed UTF-8");

    static std::string reused;
    Runtime::utf16ToUtf8(units, reused);
    require(reused == converted, "utf16ToUtf8 into a reused string differs");

    if (TamselFuzz::isWellFormedUtf16(units)) {
        require(Runtime::utf8ToUtf16(converted) == units, "UTF-16 round trip is not exact");
    }

    const std::string eightBit =
        TamselFacade::Helper::Convert(TamselFacade::FacadeText{std::u16string(units)});
    require(eightBit == TamselFuzz::referenceUtf16ToUtf8(upToNul(units)),
            "Helper::Convert(facade) differs from the reference up to the first NUL");
    require(eightBit.find('\0') == std::string::npos, "Helper::Convert(facade) kept a NUL");
    static std::string eightBitReused;
    TamselFacade::Helper::Convert(TamselFacade::FacadeText{std::u16string(units)}, eightBitReused);
    require(eightBitReused == eightBit, "Helper::Convert(facade) into a reused string differs");
}

}  // namespace

// The input repeated to some kilobytes, so that the vector kernels' blocks and the count
// of the returning form meet it at every kind of place.
void checkLongEightBit(std::string_view bytes) {
    namespace Runtime = TamselFacade::Runtime;
    // Only text that is not all ASCII goes through the blocks of other text.
    if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
        return;
    }
    static std::string text;
    text.clear();
    while (text.size() <= 2 * 4096) {
        text.append(bytes);
    }
    static std::u16string portable;
    static std::u16string byKernel;
    Runtime::detail::utf8ToUtf16(text, portable, UpTo::end, UtfKernel::portable);
    for (const UtfKernel kernel : kernels) {
        if (Runtime::isSupported(kernel)) {
            Runtime::detail::utf8ToUtf16(text, byKernel, UpTo::end, kernel);
            require(byKernel == portable &&
                        Runtime::detail::utf8ToUtf16(text, UpTo::end, kernel) == portable,
                    "a kernel's utf8ToUtf16 of long text differs from the portable one");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkFindNul(bytes);
    checkEightBitToFacade(bytes);
    checkLongEightBit(bytes);

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    checkFacadeToEightBit(units);
    return 0;
}
