#include "runtime/Utf.h"
#include "runtime/UtfKernel.h"

#include <cstddef>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

namespace TamselFacade::Runtime {
namespace {

// Every length up to a few blocks, with no NUL, one at each position, and a second one
// after it, through every kernel. The text lies in storage of exactly its own size, so that
// a read past either end is caught by AddressSanitizer.
TEST(FindNul, FindsTheFirstNulAtEveryPositionWithoutReadingOutsideTheText) {
    for (const UtfKernel kernel : {UtfKernel::portable, UtfKernel::ssse3, UtfKernel::avx2}) {
        if (!isSupported(kernel)) {
            continue;
        }
        const auto findNul = [&kernel](std::string_view text) {
            return detail::kernelTable(kernel).findNulByte(text.data(), text.data() + text.size());
        };
        for (std::size_t size = 0; size <= 70; ++size) {
            const auto storage = std::make_unique<char[]>(size == 0 ? 1 : size);
            char* const text = storage.get();
            for (std::size_t i = 0; i < size; ++i) {
                text[i] = static_cast<char>('a' + i % 26);
            }
            const std::string_view view(text, size);
            EXPECT_EQ(findNul(view), size) << "no NUL in " << size << " bytes";
            for (std::size_t nul = 0; nul < size; ++nul) {
                text[nul] = '\0';
                if (nul + 3 < size) {
                    text[nul + 3] = '\0';
                }
                EXPECT_EQ(findNul(view), nul) << "NUL at " << nul << " of " << size;
                text[nul] = 'x';
                if (nul + 3 < size) {
                    text[nul + 3] = 'x';
                }
            }
        }
    }
    EXPECT_EQ(Runtime::findNul(std::string_view("ab\0c", 4)), 2U);
}

}  // namespace
}  // namespace TamselFacade::Runtime
