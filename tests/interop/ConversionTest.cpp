/*
 * Checks that text crossing between UTF-8 and UTF-16 is cut at the first NUL and that malformed
 * input becomes U+FFFD. The parameterised fixture forces one kernel for the length of a test, so
 * the same expectations run against each. The HostText test stands apart and compares buffer
 * addresses to see when storage is shared.
 */
#include "interop/Conversion.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <TamselFacade/FacadeText.h>
#include <TamselFacade/Helper.h>

#include "interop/HostText.h"
#include "runtime/UtfKernel.h"

namespace TamselFacade::Interop {
namespace {

using Runtime::UtfKernel;

// Helper::Convert and the internal forms, through each kernel in turn: every crossing
// ends at the first NUL, wherever it falls in a kernel's blocks.
class ConversionThroughEachKernel : public ::testing::TestWithParam<UtfKernel> {
protected:
    void SetUp() override {
        if (!Runtime::forceUtfKernel(GetParam())) {
            GTEST_SKIP() << "this machine cannot run the " << Runtime::nameOf(GetParam())
                         << " kernel";
        }
    }
    // The forced kernel outlives the fixture object, so it is cleared here, after a skipped test
    // too, or later tests would inherit it.
    void TearDown() override { Runtime::forceUtfKernel(std::nullopt); }
};

INSTANTIATE_TEST_SUITE_P(Each, ConversionThroughEachKernel,
                         ::testing::Values(UtfKernel::portable, UtfKernel::ssse3, UtfKernel::avx2),
                         [](const auto& info) { return std::string(Runtime::nameOf(info.param)); });

TEST_P(ConversionThroughEachKernel, EveryFormEndsAtTheFirstNul) {
    // Both strings live across iterations, so the output overloads meet the previous result: at
    // nulAt 5, units still holds four 'k's and must be replaced, not appended to.
    std::string bytes;
    std::u16string units;
    for (std::size_t nulAt = 0; nulAt <= 100; ++nulAt) {
        const std::string ascii(nulAt, 'k');
        const std::string withNul = ascii + '\0' + "tail \xC3\xA9" + std::string(64, 't');
        const std::u16string ascii16(ascii.begin(), ascii.end());
        const std::u16string withNul16 =
            ascii16 + u'\0' + u"tail \u00E9" + std::u16string(64, u't');

        EXPECT_EQ(Helper::Convert(withNul), ascii16) << nulAt;
        Helper::Convert(withNul, units);
        EXPECT_EQ(units, ascii16) << nulAt;
        EXPECT_EQ(HostText(withNul).text(), ascii16) << nulAt;
        EXPECT_EQ(beforeNul(withNul), ascii) << nulAt;

        EXPECT_EQ(Helper::Convert(FacadeText{withNul16}), ascii) << nulAt;
        Helper::Convert(FacadeText{withNul16}, bytes);
        EXPECT_EQ(bytes, ascii) << nulAt;
    }
}

TEST_P(ConversionThroughEachKernel, TextAfterOtherCharactersEndsAtTheFirstNulToo) {
    const std::u16string facade =
        std::u16string(u"Lautst\u00E4rke \U0001F50A ") + char16_t{0xD800} + u'\0' + u"rest";
    EXPECT_EQ(Helper::Convert(FacadeText{facade}),
              "Lautst\xC3\xA4rke \xF0\x9F\x94\x8A \xEF\xBF\xBD");
    // The explicit length 16 keeps the NUL (the 15th byte) and one 'r' after it. E2 82 begins a
    // three-byte sequence that the NUL cuts short, giving a single U+FFFD.
    const std::string eightBit("Lautst\xC3\xA4rke \xE2\x82\0rest", 16);
    EXPECT_EQ(Helper::Convert(eightBit), u"Lautst\u00E4rke \uFFFD");
}

// The thread's string serves one object after the other; an object made while another
// holds it (a host's logger that calls back into the facade) gets one of its own.
TEST(HostText, ReusesTheThreadsStringAndLeavesAnOuterOneAlone) {
    const std::string line = "a log line long enough to live on the heap";
    const char16_t* first = nullptr;
    {
        const HostText text(line);
        // Kept only as an address to compare; it is not read through once text is gone.
        first = text.text().data();
    }
    const HostText outer(line);
    EXPECT_EQ(outer.text().data(), first);
    {
        const HostText inner("another line");
        EXPECT_NE(inner.text().data(), outer.text().data());
        EXPECT_EQ(inner.text(), u"another line");
    }
    EXPECT_EQ(outer.text(), u"a log line long enough to live on the heap");
}

}  // namespace
}  // namespace TamselFacade::Interop
