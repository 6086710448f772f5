#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bench/HeapCounter.h"
#include "runtime/Utf.h"
#include "runtime/UtfKernel.h"

namespace TamselFacade::Runtime {
namespace {

using Benchmarks::HeapCounter::threadAllocations;

// One block, or none for a result that the string keeps in place.
template <typename String>
std::size_t blocksFor(const String& result) {
    return result.size() > String().capacity() ? 1 : 0;
}

// A returned string takes one block from the heap, whatever its text and length, through
// every kernel: short text (converted on the stack) and long text (counted first), ASCII
// and not, well-formed and not, cut at a NUL or not. This binary counts its heap
// allocations (bench/HeapCounter.cpp); where something else serves them (a memory checker
// that replaces operator new), nothing is counted and the test says so.
TEST(UtfAllocation, AReturnedStringTakesOneBlock) {
    static void* volatile probe = nullptr;
    const std::size_t beforeProbe = threadAllocations();
    probe = ::operator new(1);
    ::operator delete(probe);
    if (threadAllocations() == beforeProbe) {
        GTEST_SKIP() << "the heap allocations of this process are not counted here";
    }
    const std::string long8 = std::string(300, 'a') + "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    std::u16string long16 = std::u16string(300, u'a') + u"caf\u00E9 \u20AC \U0001F600";
    const std::string texts8[] = {"caf\xC3\xA9 au lait!!",
                                  "MasterVolumeLeft",
                                  long8,
                                  long8 + "\xFF\xC0\x80" + long8,
                                  std::string(5000, 'z'),
                                  std::string(5000, 'z') + '\0' + long8};
    std::u16string texts16[] = {u"caf\u00E9 au lait!!",
                                u"MasterVolumeLeft",
                                long16,
                                long16 + char16_t{0xD800} + long16,
                                std::u16string(5000, u'z'),
                                std::u16string(5000, u'z') + u'\0' + long16};
    for (const UtfKernel kernel : {UtfKernel::portable, UtfKernel::ssse3, UtfKernel::avx2}) {
        if (!isSupported(kernel)) {
            continue;
        }
        for (const UpTo upTo : {UpTo::end, UpTo::firstNul}) {
            for (const std::string& text : texts8) {
                const std::size_t before = threadAllocations();
                const std::u16string result = detail::utf8ToUtf16(text, upTo, kernel);
                EXPECT_EQ(threadAllocations() - before, blocksFor(result))
                    << nameOf(kernel) << ": " << text.size() << " bytes to " << result.size();
            }
            for (const std::u16string& text : texts16) {
                const std::size_t before = threadAllocations();
                const std::string result = detail::utf16ToUtf8(text, upTo, kernel);
                EXPECT_EQ(threadAllocations() - before, blocksFor(result))
                    << nameOf(kernel) << ": " << text.size() << " units to " << result.size();
            }
        }
    }
}

}  // namespace
}  // namespace TamselFacade::Runtime
