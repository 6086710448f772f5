// Helper::Convert, through its public header, as a host calls it, against glibc's iconv on
// the same input: a criterion name written as a literal at the call site (taken as a view,
// so the host builds no argument), 64 KiB of ASCII and 64 KiB of mixed text (70% ASCII, 25%
// two- and three-byte forms, 5% beyond the BMP).
//
// Every benchmark is named BM_Convert/<direction>/<input>/<variant>:
//   direction  toUtf8 (facade text to 8-bit text) or toUtf16 (8-bit text to facade text)
//   input      name16, ascii64k or mixed64k
//   variant    oneShot      Helper::Convert(str), a new result each time
//              iconvString  iconv into a scratch buffer, then a new result string from it:
//                           the baseline of oneShot
//              reusing      Helper::Convert(str, out) into a string the caller keeps
//              iconv        iconv into the kept scratch buffer, building nothing: the
//                           baseline of reusing
//              simdutfString, icuString
//                           the anchors' own one-shot form: the result's exact length
//                           counted, a string of that length, the validating conversion
//                           into it (ICU: its preflight, then the conversion)
//              simdutf, icu the anchors into a kept buffer of the worst-case size
//              portable, ssse3, avx2
//                           the reusing form through one kernel (absent when this machine
//                           cannot run it)
// simdutf and ICU are measured when the build found them (bench/CMakeLists.txt).
// Each reports "allocs", the heap allocations per call. The iconv descriptors are opened
// once per direction; results are checked equal to iconv's before anything is timed.

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(TAMSEL_BENCH_SIMDUTF)
#include <simdutf.h>
#endif
#if defined(TAMSEL_BENCH_ICU)
#include <unicode/ustring.h>
#endif

#include <TamselFacade/FacadeText.h>
#include <TamselFacade/Helper.h>

#include "bench/UntimedCalls.h"
#include "runtime/Utf.h"
#include "runtime/UtfKernel.h"
#include "tests/support/ReferenceEncoding.h"

namespace {

// Its constant initial value is in place before any dynamic initialization, so an operator new
// called by another static's constructor already finds a usable counter.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process, to report them per call.
void* operator new(std::size_t size) {
    // Counted before the attempt, so a failed request counts too. Relaxed order is enough: the
    // increment is atomic, so no count is lost between threads, and no other data is published
    // through the counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // The replaced operator new cannot use itself: it takes its memory from malloc.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
    if (void* const block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    // A request for zero bytes asks malloc for one, because malloc(0) may return null and would
    // end up here as a false failure.
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted exactly once.
void* operator new[](std::size_t size) { return operator new(size); }
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
void operator delete(void* block) noexcept { std::free(block); }
// Each form of delete ends in the one std::free, which matches the malloc in operator new.
// Replacing new without these would pair malloc with a foreign deallocation.
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { operator delete(block); }

namespace {

using TamselFacade::FacadeText;
using TamselFacade::Runtime::UpTo;
using TamselFacade::Runtime::UtfKernel;
namespace Helper = TamselFacade::Helper;

// One iconv descriptor for one direction, kept open.
class Iconv {
public:
    // iconv_open takes the target encoding first and the source second, hence the order of the
    // parameters.
    Iconv(const char* to, const char* from) : mDescriptor(iconv_open(to, from)) {
        if (reinterpret_cast<std::intptr_t>(mDescriptor) == -1) {  // iconv's "(iconv_t) -1"
            // Throwing from the constructor means the destructor does not run, so iconv_close
            // never gets the invalid descriptor.
            throw std::runtime_error(std::string("iconv_open failed: ") + std::strerror(errno));
        }
    }
    ~Iconv() { iconv_close(mDescriptor); }
    // A copy would hold the same descriptor, and the two destructors would close it twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts `size` bytes at `in` into `out`, which holds the worst case; returns the
    // number of bytes written.
    std::size_t convert(const void* in, std::size_t size, std::vector<char>& out) {
        // iconv's interface takes a non-const input pointer but does not write through it.
        auto* inPointer = const_cast<char*>(static_cast<const char*>(in));
        // iconv moves the pointers forward and counts the remaining sizes down, so it works on
        // local copies and the caller's buffer keeps its start and its size.
        std::size_t inLeft = size;
        char* outPointer = out.data();
        std::size_t outLeft = out.size();
        // Only (size_t)-1 is a failure: output space too small, or an invalid or incomplete input
        // sequence. The vector is never resized here, so its size must cover the worst case
        // beforehand.
        if (iconv(mDescriptor, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1)) {
            throw std::runtime_error(std::string("iconv failed: ") + std::strerror(errno));
        }
        // The written size is what was used up of the buffer. For the 16-character ASCII name to
        // UTF-8 with 48 bytes of scratch, 32 are left and 16 is returned.
        return out.size() - outLeft;
    }

private:
    // Owned: opened in the constructor and closed in the destructor.
    iconv_t mDescriptor;
};

// Opened on the first call and kept until the process ends. resultsAgree makes that first call for
// both directions, so iconv_open does not fall into a timed loop. If opening throws, the static
// stays uninitialized and the next call tries again.
Iconv& toUtf8Iconv() {
    // The byte order is named because plain "UTF-16" would bring a byte order mark into play.
    // Little-endian text matches char16_t in memory on a little-endian machine.
    static Iconv instance("UTF-8", "UTF-16LE");
    return instance;
}

Iconv& toUtf16Iconv() {
    static Iconv instance("UTF-16LE", "UTF-8");
    return instance;
}

std::string iconvUtf8(std::u16string_view text, std::vector<char>& scratch) {
    // iconv counts in bytes, so the length in UTF-16 units is doubled. The string copies the
    // result out of the scratch buffer, which can then be used again.
    return {scratch.data(), toUtf8Iconv().convert(text.data(), 2 * text.size(), scratch)};
}

std::u16string iconvUtf16(std::string_view text, std::vector<char>& scratch) {
    const std::size_t size = toUtf16Iconv().convert(text.data(), text.size(), scratch);
    // Converts the byte count back to units: 32 bytes written for the 16-character name make 16
    // char16_t.
    return {reinterpret_cast<const char16_t*>(scratch.data()), size / 2};
}

// --- The anchors ------------------------------------------------------------------------

#if defined(TAMSEL_BENCH_SIMDUTF)
std::string simdutfUtf8(std::u16string_view text) {
    std::string out(simdutf::utf8_length_from_utf16le(text.data(), text.size()), '\0');
    // The conversion returns the units it wrote, or 0 for invalid input, so a rejected text gives
    // an empty string and not one full of NULs.
    out.resize(simdutf::convert_utf16le_to_utf8(text.data(), text.size(), out.data()));
    return out;
}

std::u16string simdutfUtf16(std::string_view text) {
    std::u16string out(simdutf::utf16_length_from_utf8(text.data(), text.size()), u'\0');
    // As in simdutfUtf8, the returned count sets the final length, and invalid input leaves the
    // string empty.
    out.resize(simdutf::convert_utf8_to_utf16le(text.data(), text.size(), out.data()));
    return out;
}
#endif

#if defined(TAMSEL_BENCH_ICU)
// Into `out`, which holds `room` units; returns the result's length, which is more than
// `room` when it does not fit (ICU's preflight).
std::size_t icuUtf8(std::u16string_view text, char* out, std::size_t room) {
    // ICU functions return at once when the status they are given already holds an error, so it
    // has to start as success.
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // Malformed input is replaced by U+FFFD instead of failing. The status is not read afterwards:
    // a preflight ends in a buffer overflow error by design, and the length is set all the same.
    u_strToUTF8WithSub(out, static_cast<std::int32_t>(room), &length,
                       reinterpret_cast<const UChar*>(text.data()),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return static_cast<std::size_t>(length);
}

std::size_t icuUtf16(std::string_view text, char16_t* out, std::size_t room) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    // The same contract as icuUtf8, with the room and the returned length in UTF-16 units.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out), static_cast<std::int32_t>(room), &length,
                         text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    return static_cast<std::size_t>(length);
}

std::string icuUtf8(std::u16string_view text) {
    // The overload with three arguments is called twice. With a null buffer and no room it only
    // measures; the second call then writes into a string of exactly that length. ICU adds no
    // terminator when there is no room for one, and std::string keeps its own.
    std::string out(icuUtf8(text, nullptr, 0), '\0');
    icuUtf8(text, out.data(), out.size());
    return out;
}

std::u16string icuUtf16(std::string_view text) {
    std::u16string out(icuUtf16(text, nullptr, 0), u'\0');
    icuUtf16(text, out.data(), out.size());
    return out;
}
#endif

// --- Inputs ---------------------------------------------------------------------------------

void appendCodePoint(std::u16string& utf16, std::string& utf8, char32_t c) {
    // Both strings get the same code point, which keeps them two encodings of one text.
    // resultsAgree depends on this when it compares each conversion with the other member.
    TamselFacade::Testing::appendUtf16(utf16, c);
    TamselFacade::Testing::appendUtf8(utf8, c);
}

// One text in both encodings. The registered benchmarks hold references to these objects, so they
// have to live until the run is over.
struct Text {
    std::string utf8;
    std::u16string utf16;
};

// Measured on the UTF-8 side. The UTF-16 side follows from the content: 65536 ASCII characters are
// 65536 units, or 128 KiB.
constexpr std::size_t longInputBytes = 64 * 1024;

Text asciiText() {
    Text text;
    // A fixed seed gives the same text on every run, so timings of different runs are comparable.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    while (text.utf8.size() < longInputBytes) {
        // Every 80th character is a newline: positions 79, 159 and so on, after 79 printable ones.
        // With one byte per character the text ends at exactly 65536 bytes.
        const int c = text.utf8.size() % 80 == 79 ? '\n' : printable(random);
        appendCodePoint(text.utf16, text.utf8, static_cast<char32_t>(c));
    }
    return text;
}

Text mixedText() {
    Text text;
    std::mt19937 random(2);
    const auto between = [&](char32_t low, char32_t high) {
        // The distribution is made anew for each draw, but the generator is captured by reference,
        // so the sequence moves on.
        return std::uniform_int_distribution<char32_t>(low, high)(random);
    };
    std::uniform_int_distribution<int> percent(0, 99);
    // The size is checked before a whole code point is added, so none is cut. The text may end up
    // to three bytes over the limit: 65535 bytes plus a four-byte form are 65539.
    while (text.utf8.size() < longInputBytes) {
        const int p = percent(random);
        char32_t c = 0;
        // The shares are of code points, not of bytes: 0 to 69 is 70% ASCII, 70 to 81 is 12%
        // two-byte, 82 to 94 is 13% three-byte and 95 to 99 is 5% four-byte forms. That averages
        // 1.53 bytes per code point, so about 42,800 code points.
        if (p < 70) {
            c = between(0x20, 0x7E);
        } else if (p < 82) {
            c = between(0x80, 0x7FF);
        } else if (p < 95) {
            // The upper bound stays below the surrogates, 0xD800 to 0xDFFF, which are not
            // encodable on their own and would make the input invalid.
            c = between(0x800, 0xCFFF);
        } else {
            c = between(0x10000, 0x10FFFF);
        }
        appendCodePoint(text.utf16, text.utf8, c);
    }
    return text;
}

// Mostly CJK: 90% from the unified ideographs, the rest ASCII spaces and punctuation.
Text cjkText() {
    Text text;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<char32_t> ideograph(0x4E00, 0x9FFF);
    std::uniform_int_distribution<int> punctuation(0x20, 0x2F);
    while (text.utf8.size() < longInputBytes) {
        // An ideograph takes three UTF-8 bytes but one UTF-16 unit. At 90% the average is 2.8
        // bytes per character, so the text has about 23,400 units for its 64 KiB.
        const char32_t c =
            percent(random) < 90 ? ideograph(random) : static_cast<char32_t>(punctuation(random));
        appendCodePoint(text.utf16, text.utf8, c);
    }
    return text;
}

// Built on the first call, which resultsAgree makes before the timing, and never moved afterwards,
// so references to it stay valid throughout the benchmarks.
const Text& cjk64k() {
    static const Text text = cjkText();
    return text;
}

// A 16-character name that is not ASCII.
const Text& nonAsciiName() {
    static const Text text = [] {
        Text name;
        // Iterating UTF-32 gives one code point per step. The fifteen Cyrillic letters take two
        // UTF-8 bytes each and the exclamation mark one, so the name has 16 units and 31 bytes.
        for (const char32_t c : std::u32string_view(U"ГромкостьЛевого!")) {
            appendCodePoint(name.utf16, name.utf8, c);
        }
        return name;
    }();
    return text;
}

const Text& ascii64k() {
    static const Text text = asciiText();
    return text;
}

const Text& mixed64k() {
    static const Text text = mixedText();
    return text;
}

// The name that the name16 benchmarks write as a literal at their call sites.
constexpr std::string_view name8 = "MasterVolumeLeft";
// The benchmarks repeat the text as a literal but take buffer sizes and throughput from name8 and
// name16, so a change of the name has to be made in all of them.
constexpr std::u16string_view name16 = u"MasterVolumeLeft";

const Text& nameText() {
    static const Text text{std::string(name8), std::u16string(name16)};
    return text;
}

// --- Timing ---------------------------------------------------------------------------------

// Runs `convert` once per iteration, with the throughput in UTF-8 bytes and the heap
// allocations per call.
template <typename Convert>
void timeEach(benchmark::State& state, std::size_t utf8Bytes, Convert convert) {
    // Read after the caller's setup, so buffers and inputs made before this call are not counted.
    // A kept string that grows in the first iteration is counted, but averages out: one allocation
    // in 1000 iterations shows as 0.001.
    const std::uint64_t allocationsBefore = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        convert();
        // Makes the compiler treat memory as read, so it cannot drop the stores into the result as
        // unused.
        benchmark::ClobberMemory();
    }
    // Taken before the counter is added below, since an insertion into state.counters can allocate
    // and would be counted as well.
    const std::uint64_t made = allocations.load(std::memory_order_relaxed) - allocationsBefore;
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    // UTF-8 bytes are the measure in both directions, so toUtf8 and toUtf16 rates for the same
    // text can be set side by side.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(utf8Bytes));
}

// toUtf8 ----------------------------------------------------------------------------------

void toUtf8OneShotName(benchmark::State& state) {
    timeEach(state, name8.size(), [] {
        // With libstdc++ a std::string holds 15 characters inline, so the 16 of this name need the
        // heap, and a new result costs an allocation in each iteration.
        std::string result = Helper::Convert(u"MasterVolumeLeft");
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8ReusingName(benchmark::State& state) {
    // Declared outside the timed lambda, so the string and its capacity last from one iteration to
    // the next.
    std::string result;
    timeEach(state, name8.size(), [&result] {
        Helper::Convert(u"MasterVolumeLeft", result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8IconvStringName(benchmark::State& state) {
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. For the 16 units of the name that is 48 bytes.
    std::vector<char> scratch(3 * name16.size());
    timeEach(state, name8.size(), [&scratch] {
        std::string result = iconvUtf8(u"MasterVolumeLeft", scratch);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8IconvName(benchmark::State& state) {
    std::vector<char> scratch(3 * name16.size());
    timeEach(state, name8.size(), [&scratch] {
        const std::u16string_view text = u"MasterVolumeLeft";
        // Only the returned size is passed on here; the bytes in the scratch buffer are kept alive
        // by the ClobberMemory call in timeEach.
        benchmark::DoNotOptimize(toUtf8Iconv().convert(text.data(), 2 * text.size(), scratch));
    });
}

void toUtf8OneShot(benchmark::State& state, const Text& text) {
    // Made before the timing, so only the conversion itself is measured.
    const FacadeText input{text.utf16};
    timeEach(state, text.utf8.size(), [&input] {
        std::string result = Helper::Convert(input);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8Reusing(benchmark::State& state, const Text& text) {
    const FacadeText input{text.utf16};
    std::string result;
    timeEach(state, text.utf8.size(), [&] {
        Helper::Convert(input, result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8IconvString(benchmark::State& state, const Text& text) {
    std::vector<char> scratch(3 * text.utf16.size());
    timeEach(state, text.utf8.size(), [&] {
        std::string result = iconvUtf8(text.utf16, scratch);
        benchmark::DoNotOptimize(result.data());
    });
}

// Shares its name with the accessor of the descriptor. The call without arguments below picks the
// accessor, the one with a state and a text this benchmark.
void toUtf8Iconv(benchmark::State& state, const Text& text) {
    std::vector<char> scratch(3 * text.utf16.size());
    timeEach(state, text.utf8.size(), [&] {
        benchmark::DoNotOptimize(
            toUtf8Iconv().convert(text.utf16.data(), 2 * text.utf16.size(), scratch));
    });
}

// The anchors, both directions: the one-shot form and into a kept buffer.
template <typename Convert>
void oneShotAnchor(benchmark::State& state, const Text& text, Convert convert) {
    timeEach(state, text.utf8.size(), [&] {
        auto result = convert();
        benchmark::DoNotOptimize(result.data());
    });
}

template <typename Convert>
void keptAnchor(benchmark::State& state, const Text& text, Convert convert) {
    // Large enough for either direction: UTF-8 needs up to three bytes per UTF-16 unit, and UTF-16
    // at most one unit per UTF-8 byte. Its element type gives the alignment that char16_t output
    // needs, while UTF-8 output may view the same memory as char.
    std::vector<char16_t> buffer(3 * text.utf8.size() + 3 * text.utf16.size() + 64);
    timeEach(state, text.utf8.size(), [&] { benchmark::DoNotOptimize(convert(buffer.data())); });
}

// The kernel is given explicitly. The caller must have checked isSupported first, as registerAll
// does, because a kernel may use instructions this machine lacks.
void toUtf8Kernel(benchmark::State& state, const Text& text, UtfKernel kernel) {
    std::string result;
    timeEach(state, text.utf8.size(), [&] {
        TamselFacade::Runtime::detail::utf16ToUtf8(text.utf16, result, UpTo::firstNul, kernel);
        benchmark::DoNotOptimize(result.data());
    });
}

// toUtf16 ---------------------------------------------------------------------------------

void toUtf16OneShotName(benchmark::State& state) {
    timeEach(state, name8.size(), [] {
        std::u16string result = Helper::Convert("MasterVolumeLeft");
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16ReusingName(benchmark::State& state) {
    std::u16string result;
    timeEach(state, name8.size(), [&result] {
        Helper::Convert("MasterVolumeLeft", result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16IconvStringName(benchmark::State& state) {
    // A UTF-8 byte yields at most two bytes of UTF-16: forms of one to three bytes become one
    // unit, and a four-byte form becomes two units. For this name that is 32 bytes.
    std::vector<char> scratch(2 * name8.size());
    timeEach(state, name8.size(), [&scratch] {
        std::u16string result = iconvUtf16("MasterVolumeLeft", scratch);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16IconvName(benchmark::State& state) {
    std::vector<char> scratch(2 * name8.size());
    timeEach(state, name8.size(), [&scratch] {
        const std::string_view text = "MasterVolumeLeft";
        benchmark::DoNotOptimize(toUtf16Iconv().convert(text.data(), text.size(), scratch));
    });
}

void toUtf16OneShot(benchmark::State& state, const Text& text) {
    timeEach(state, text.utf8.size(), [&text] {
        std::u16string result = Helper::Convert(text.utf8);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16Reusing(benchmark::State& state, const Text& text) {
    std::u16string result;
    timeEach(state, text.utf8.size(), [&] {
        Helper::Convert(text.utf8, result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16IconvString(benchmark::State& state, const Text& text) {
    std::vector<char> scratch(2 * text.utf8.size());
    timeEach(state, text.utf8.size(), [&] {
        std::u16string result = iconvUtf16(text.utf8, scratch);
        benchmark::DoNotOptimize(result.data());
    });
}

// As with toUtf8Iconv, the call without arguments inside reaches the accessor that returns the
// descriptor.
void toUtf16Iconv(benchmark::State& state, const Text& text) {
    std::vector<char> scratch(2 * text.utf8.size());
    timeEach(state, text.utf8.size(), [&] {
        benchmark::DoNotOptimize(
            toUtf16Iconv().convert(text.utf8.data(), text.utf8.size(), scratch));
    });
}

// The counterpart of toUtf8Kernel, under the same condition that the machine supports the kernel.
void toUtf16Kernel(benchmark::State& state, const Text& text, UtfKernel kernel) {
    std::u16string result;
    timeEach(state, text.utf8.size(), [&] {
        TamselFacade::Runtime::detail::utf8ToUtf16(text.utf8, result, UpTo::firstNul, kernel);
        benchmark::DoNotOptimize(result.data());
    });
}

// --- Registration ---------------------------------------------------------------------------

constexpr UtfKernel kernels[] = {UtfKernel::portable, UtfKernel::ssse3, UtfKernel::avx2};

// Helper::Convert, every kernel and iconv agree on every input before anything is timed.
bool resultsAgree() {
    // Stays false after the first mismatch. The && then skips the comparisons that follow, since
    // the outcome is already settled.
    bool agree = true;
    for (const Text* text : {&nameText(), &nonAsciiName(), &ascii64k(), &mixed64k(), &cjk64k()}) {
        // The sum covers the worst case of both directions, so one buffer serves both calls. Each
        // call returns its own string, so the second cannot overwrite the first result.
        std::vector<char> scratch(3 * text->utf16.size() + 3 * text->utf8.size());
        const std::string iconv8 = iconvUtf8(text->utf16, scratch);
        const std::u16string iconv16 = iconvUtf16(text->utf8, scratch);
        // iconv is itself checked against the generated pair, so an error shared by iconv and a
        // converter would still show.
        agree = agree && iconv8 == text->utf8 && iconv16 == text->utf16;
        agree = agree && Helper::Convert(FacadeText{text->utf16}) == iconv8 &&
                Helper::Convert(text->utf8) == iconv16;
#if defined(TAMSEL_BENCH_SIMDUTF)
        agree = agree && simdutfUtf8(text->utf16) == iconv8 && simdutfUtf16(text->utf8) == iconv16;
#endif
#if defined(TAMSEL_BENCH_ICU)
        agree = agree && icuUtf8(text->utf16) == iconv8 && icuUtf16(text->utf8) == iconv16;
#endif
        for (const UtfKernel kernel : kernels) {
            // Running an unsupported kernel could stop the process with an illegal instruction, so
            // it is left out here and in registerAll alike.
            if (TamselFacade::Runtime::isSupported(kernel)) {
                std::string ours8;
                std::u16string ours16;
                TamselFacade::Runtime::detail::utf16ToUtf8(text->utf16, ours8, UpTo::firstNul,
                                                           kernel);
                TamselFacade::Runtime::detail::utf8ToUtf16(text->utf8, ours16, UpTo::firstNul,
                                                           kernel);
                agree = agree && ours8 == iconv8 && ours16 == iconv16;
            }
        }
    }
    return agree;
}

using Benchmark = std::function<void(benchmark::State&)>;

void add(std::string_view direction, std::string_view input, std::string_view variant,
         Benchmark function) {
    std::string name = "BM_Convert/";
    name.append(direction).append("/").append(input).append("/").append(variant);
    // The function is moved into the lambda that the library keeps, so it outlives this call. What
    // it captured by reference has to outlive the run on its own.
    benchmark::RegisterBenchmark(name.c_str(), [function = std::move(function)](
                                                   benchmark::State& state) { function(state); });
}

// The lambdas capture the text by reference and run long after this function returns, so only a
// text with static lifetime may be passed. With neither library configured nothing is registered,
// and the casts at the end keep the parameters from being reported as unused.
void registerAnchors(std::string_view in, const Text& text) {
#if defined(TAMSEL_BENCH_SIMDUTF)
    add("toUtf8", in, "simdutfString",
        [&text](auto& s) { oneShotAnchor(s, text, [&text] { return simdutfUtf8(text.utf16); }); });
    add("toUtf8", in, "simdutf", [&text](auto& s) {
        keptAnchor(s, text, [&text](char16_t* buffer) {
            return simdutf::convert_utf16le_to_utf8(text.utf16.data(), text.utf16.size(),
                                                    reinterpret_cast<char*>(buffer));
        });
    });
    add("toUtf16", in, "simdutfString",
        [&text](auto& s) { oneShotAnchor(s, text, [&text] { return simdutfUtf16(text.utf8); }); });
    add("toUtf16", in, "simdutf", [&text](auto& s) {
        keptAnchor(s, text, [&text](char16_t* buffer) {
            return simdutf::convert_utf8_to_utf16le(text.utf8.data(), text.utf8.size(), buffer);
        });
    });
#endif
#if defined(TAMSEL_BENCH_ICU)
    add("toUtf8", in, "icuString",
        [&text](auto& s) { oneShotAnchor(s, text, [&text] { return icuUtf8(text.utf16); }); });
    add("toUtf8", in, "icu", [&text](auto& s) {
        keptAnchor(s, text, [&text](char16_t* buffer) {
            // The room is given in bytes, three per UTF-16 unit, which is the worst case and fits
            // in the buffer of keptAnchor.
            return icuUtf8(text.utf16, reinterpret_cast<char*>(buffer), 3 * text.utf16.size());
        });
    });
    add("toUtf16", in, "icuString",
        [&text](auto& s) { oneShotAnchor(s, text, [&text] { return icuUtf16(text.utf8); }); });
    add("toUtf16", in, "icu", [&text](auto& s) {
        keptAnchor(s, text, [&text](char16_t* buffer) {
            // Here the room is in UTF-16 units; no UTF-8 text yields more units than it has bytes.
            return icuUtf16(text.utf8, buffer, text.utf8.size());
        });
    });
#endif
    (void)in;
    (void)text;
}

void registerAll() {
    // The ASCII name has its own functions, because its point is a literal written at the call
    // site and not a text held in a variable.
    add("toUtf8", "name16", "oneShot", toUtf8OneShotName);
    add("toUtf8", "name16", "iconvString", toUtf8IconvStringName);
    add("toUtf8", "name16", "reusing", toUtf8ReusingName);
    add("toUtf8", "name16", "iconv", toUtf8IconvName);
    add("toUtf16", "name16", "oneShot", toUtf16OneShotName);
    add("toUtf16", "name16", "iconvString", toUtf16IconvStringName);
    add("toUtf16", "name16", "reusing", toUtf16ReusingName);
    add("toUtf16", "name16", "iconv", toUtf16IconvName);
    struct Input {
        const char* name;
        // Refers to one of the function-local statics. The Input objects themselves are
        // temporaries of the loop.
        const Text& text;
    };
    for (const Input& input : {Input{"name16", nameText()}, Input{"nonAsciiName16", nonAsciiName()},
                               Input{"ascii64k", ascii64k()}, Input{"mixed64k", mixed64k()},
                               Input{"cjk64k", cjk64k()}}) {
        const std::string_view in = input.name;
        // Bound to the static text and not to the loop's Input, so the lambdas below may capture
        // it by reference.
        const Text& text = input.text;
        // These four variants are already registered above for name16 in their literal form;
        // registering them again would produce two benchmarks of the same name. Anchors and
        // kernels for name16 come from the code below.
        if (in != "name16") {
            add("toUtf8", in, "oneShot", [&text](auto& s) { toUtf8OneShot(s, text); });
            add("toUtf8", in, "iconvString", [&text](auto& s) { toUtf8IconvString(s, text); });
            add("toUtf8", in, "reusing", [&text](auto& s) { toUtf8Reusing(s, text); });
            add("toUtf8", in, "iconv", [&text](auto& s) { toUtf8Iconv(s, text); });
            add("toUtf16", in, "oneShot", [&text](auto& s) { toUtf16OneShot(s, text); });
            add("toUtf16", in, "iconvString", [&text](auto& s) { toUtf16IconvString(s, text); });
            add("toUtf16", in, "reusing", [&text](auto& s) { toUtf16Reusing(s, text); });
            add("toUtf16", in, "iconv", [&text](auto& s) { toUtf16Iconv(s, text); });
        }
        registerAnchors(in, text);
        for (const UtfKernel kernel : kernels) {
            if (TamselFacade::Runtime::isSupported(kernel)) {
                const std::string_view k = TamselFacade::Runtime::nameOf(kernel);
                add("toUtf8", in, k, [&text, kernel](auto& s) { toUtf8Kernel(s, text, kernel); });
                add("toUtf16", in, k, [&text, kernel](auto& s) { toUtf16Kernel(s, text, kernel); });
            }
        }
    }
}

int run(int argc, char** argv) {
    // Comes first for two reasons: a wrong conversion must not be timed, and this call also builds
    // the texts and opens both descriptors outside any measurement.
    if (!resultsAgree()) {
        std::fprintf(stderr, "the conversions differ from iconv's\n");
        return EXIT_FAILURE;
    }
    // The library runs only what is registered by then, so this has to precede runBenchmarks.
    registerAll();
    return TamselFacade::Benchmarks::runBenchmarks(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The run sits inside the try block so that an exception from Iconv ends in a message and
        // a failure code instead of std::terminate.
        return run(argc, argv);
    } catch (const std::exception& error) {  // iconv could not be opened or failed
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
