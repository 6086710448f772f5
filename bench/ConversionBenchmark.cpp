// UTF-8 <-> UTF-16 conversion against glibc's iconv, on the inputs the facade meets: short
// criterion names, long ASCII log text and long mixed text.
//
// Two pairs are compared like for like. "library" returns a new string, as Helper::Convert
// does; "iconvString" does the same with iconv (a descriptor opened once per direction, a
// reused scratch buffer, then a result string built from it). "libraryInto" converts into
// a string that the caller reuses; "iconv" converts into the reused scratch buffer and
// builds nothing. "portable" is the library's path for targets without SSE2.

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/Utf.h"
#include "runtime/UtfPaths.h"

namespace {

using TamselFacade::Runtime::detail::UtfPath;

// One iconv descriptor for one direction, kept open.
class Iconv {
public:
    Iconv(const char* to, const char* from) : mDescriptor(iconv_open(to, from)) {
        if (reinterpret_cast<std::intptr_t>(mDescriptor) == -1) {  // iconv's "(iconv_t) -1"
            throw std::runtime_error(std::string("iconv_open failed: ") + std::strerror(errno));
        }
    }
    ~Iconv() { iconv_close(mDescriptor); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts `size` bytes at `in` into `out`, which holds the worst case; returns the
    // number of bytes written.
    std::size_t convert(const void* in, std::size_t size, std::vector<char>& out) {
        // iconv's interface takes a non-const input pointer but does not write through it.
        auto* inPointer = const_cast<char*>(static_cast<const char*>(in));
        std::size_t inLeft = size;
        char* outPointer = out.data();
        std::size_t outLeft = out.size();
        if (iconv(mDescriptor, &inPointer, &inLeft, &outPointer, &outLeft) ==
            static_cast<std::size_t>(-1)) {
            throw std::runtime_error(std::string("iconv failed: ") + std::strerror(errno));
        }
        return out.size() - outLeft;
    }

private:
    iconv_t mDescriptor;
};

Iconv& toUtf8Iconv() {
    static Iconv instance("UTF-8", "UTF-16LE");
    return instance;
}

Iconv& toUtf16Iconv() {
    static Iconv instance("UTF-16LE", "UTF-8");
    return instance;
}

void appendCodePoint(std::u16string& utf16, std::string& utf8, char32_t c) {
    if (c < 0x10000) {
        utf16.push_back(static_cast<char16_t>(c));
    } else {
        utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    const auto put = [&](char32_t byte) { utf8.push_back(static_cast<char>(byte)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// One input in both encodings: several short texts, converted in turn, or one long one.
struct Input {
    const char* name;
    std::vector<std::string> utf8;
    std::vector<std::u16string> utf16;
};

Input names() {
    Input input{"names16", {}, {}};
    for (const char* name :
         {"MasterVolumeLeft", "ScreenBrightness", "OutputDeviceType", "MicrophoneMuting",
          "HeadsetConnected", "SpeakerProtected", "AmbientLightMode", "BluetoothProfile"}) {
        std::string utf8(name);
        input.utf16.emplace_back(utf8.begin(), utf8.end());
        input.utf8.push_back(std::move(utf8));
    }
    return input;
}

constexpr std::size_t longInputBytes = 64 * 1024;

Input asciiText() {
    Input input{"ascii64k", {std::string()}, {std::u16string()}};
    std::mt19937 random(1);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    while (input.utf8[0].size() < longInputBytes) {
        const char c =
            input.utf8[0].size() % 80 == 79 ? '\n' : static_cast<char>(printable(random));
        appendCodePoint(input.utf16[0], input.utf8[0], static_cast<char32_t>(c));
    }
    return input;
}

// By character: 70% ASCII, 25% two- and three-byte forms, 5% beyond the BMP (pairs).
Input mixedText() {
    Input input{"mixed64k", {std::string()}, {std::u16string()}};
    std::mt19937 random(2);
    const auto between = [&](char32_t low, char32_t high) {
        return std::uniform_int_distribution<char32_t>(low, high)(random);
    };
    std::uniform_int_distribution<int> percent(0, 99);
    std::string& utf8 = input.utf8[0];
    while (utf8.size() < longInputBytes) {
        const int p = percent(random);
        char32_t c = 0;
        if (p < 70) {
            c = between(0x20, 0x7E);
        } else if (p < 82) {
            c = between(0x80, 0x7FF);
        } else if (p < 95) {
            c = between(0x800, 0xCFFF);
        } else {
            c = between(0x10000, 0x10FFFF);
        }
        appendCodePoint(input.utf16[0], utf8, c);
    }
    return input;
}

const std::vector<Input>& inputs() {
    static const std::vector<Input> all{names(), asciiText(), mixedText()};
    return all;
}

// UTF-8 bytes per text, the measure of throughput in both directions.
std::int64_t bytesPerText(const Input& input) {
    std::size_t bytes = 0;
    for (const auto& text : input.utf8) {
        bytes += text.size();
    }
    return static_cast<std::int64_t>(bytes / input.utf8.size());
}

// --- Benchmarks ---------------------------------------------------------------------------

// Converts the input's texts in turn, one per iteration.
template <typename Text, typename Convert>
void convertEach(benchmark::State& state, const Input& input, const std::vector<Text>& texts,
                 Convert convert) {
    std::size_t next = 0;
    for (auto _ : state) {
        convert(texts[next]);
        benchmark::ClobberMemory();
        next = next + 1 == texts.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(state.iterations() * bytesPerText(input));
}

void toUtf8Library(benchmark::State& state, const Input& input) {
    convertEach(state, input, input.utf16, [](const std::u16string& text) {
        std::string result = TamselFacade::Runtime::utf16ToUtf8(text);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8Portable(benchmark::State& state, const Input& input) {
    convertEach(state, input, input.utf16, [](const std::u16string& text) {
        std::string result;
        TamselFacade::Runtime::detail::utf16ToUtf8(text, result, UtfPath::portable);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8LibraryInto(benchmark::State& state, const Input& input) {
    std::string result;
    convertEach(state, input, input.utf16, [&result](const std::u16string& text) {
        TamselFacade::Runtime::utf16ToUtf8(text, result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8IconvString(benchmark::State& state, const Input& input) {
    std::vector<char> scratch(3 * input.utf16[0].size() + 16);
    convertEach(state, input, input.utf16, [&scratch](const std::u16string& text) {
        const std::size_t size = toUtf8Iconv().convert(text.data(), 2 * text.size(), scratch);
        std::string result(scratch.data(), size);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf8Iconv(benchmark::State& state, const Input& input) {
    std::vector<char> scratch(3 * input.utf16[0].size() + 16);
    convertEach(state, input, input.utf16, [&scratch](const std::u16string& text) {
        benchmark::DoNotOptimize(toUtf8Iconv().convert(text.data(), 2 * text.size(), scratch));
    });
}

void toUtf16Library(benchmark::State& state, const Input& input) {
    convertEach(state, input, input.utf8, [](const std::string& text) {
        std::u16string result = TamselFacade::Runtime::utf8ToUtf16(text);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16Portable(benchmark::State& state, const Input& input) {
    convertEach(state, input, input.utf8, [](const std::string& text) {
        std::u16string result;
        TamselFacade::Runtime::detail::utf8ToUtf16(text, result, UtfPath::portable);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16LibraryInto(benchmark::State& state, const Input& input) {
    std::u16string result;
    convertEach(state, input, input.utf8, [&result](const std::string& text) {
        TamselFacade::Runtime::utf8ToUtf16(text, result);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16IconvString(benchmark::State& state, const Input& input) {
    std::vector<char> scratch(2 * input.utf8[0].size() + 16);
    convertEach(state, input, input.utf8, [&scratch](const std::string& text) {
        const std::size_t size = toUtf16Iconv().convert(text.data(), text.size(), scratch);
        std::u16string result(reinterpret_cast<const char16_t*>(scratch.data()), size / 2);
        benchmark::DoNotOptimize(result.data());
    });
}

void toUtf16Iconv(benchmark::State& state, const Input& input) {
    std::vector<char> scratch(2 * input.utf8[0].size() + 16);
    convertEach(state, input, input.utf8, [&scratch](const std::string& text) {
        benchmark::DoNotOptimize(toUtf16Iconv().convert(text.data(), text.size(), scratch));
    });
}

// The library and iconv must agree on every input before their speeds are compared.
bool resultsAgree() {
    bool agree = true;
    for (const Input& input : inputs()) {
        for (std::size_t i = 0; i < input.utf8.size(); ++i) {
            const std::string& utf8 = input.utf8[i];
            const std::u16string& utf16 = input.utf16[i];
            std::vector<char> scratch(3 * utf16.size() + 3 * utf8.size() + 16);
            const std::size_t size8 =
                toUtf8Iconv().convert(utf16.data(), 2 * utf16.size(), scratch);
            const std::string iconv8(scratch.data(), size8);
            const std::size_t size16 = toUtf16Iconv().convert(utf8.data(), utf8.size(), scratch);
            const std::u16string iconv16(reinterpret_cast<const char16_t*>(scratch.data()),
                                         size16 / 2);
            for (const UtfPath path : {UtfPath::portable, UtfPath::sse2}) {
                std::string ours8;
                std::u16string ours16;
                TamselFacade::Runtime::detail::utf16ToUtf8(utf16, ours8, path);
                TamselFacade::Runtime::detail::utf8ToUtf16(utf8, ours16, path);
                if (ours8 != iconv8 || ours8 != utf8 || ours16 != iconv16 || ours16 != utf16) {
                    std::fprintf(stderr, "results differ from iconv's on %s\n", input.name);
                    agree = false;
                }
            }
        }
    }
    return agree;
}

int run(int argc, char** argv) {
    if (!resultsAgree()) {
        return EXIT_FAILURE;
    }
    using Function = void (*)(benchmark::State&, const Input&);
    struct Variant {
        const char* name;
        Function function;
    };
    const std::array<std::array<Variant, 5>, 2> directions{{
        {{{"ToUtf8/library", toUtf8Library},
          {"ToUtf8/iconvString", toUtf8IconvString},
          {"ToUtf8/libraryInto", toUtf8LibraryInto},
          {"ToUtf8/iconv", toUtf8Iconv},
          {"ToUtf8/portable", toUtf8Portable}}},
        {{{"ToUtf16/library", toUtf16Library},
          {"ToUtf16/iconvString", toUtf16IconvString},
          {"ToUtf16/libraryInto", toUtf16LibraryInto},
          {"ToUtf16/iconv", toUtf16Iconv},
          {"ToUtf16/portable", toUtf16Portable}}},
    }};
    for (const auto& variants : directions) {
        for (const Input& input : inputs()) {
            for (const Variant& variant : variants) {
                benchmark::RegisterBenchmark(
                    (std::string(variant.name) + "/" + input.name).c_str(),
                    [function = variant.function, &input](benchmark::State& state) {
                        function(state, input);
                    });
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {  // iconv could not be opened or failed
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
