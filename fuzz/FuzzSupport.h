#pragma once

// What the fuzz targets share: a check that stops the run with a message (libFuzzer then
// saves the input), and reference UTF-8 and UTF-16 rules written independently of
// runtime/Utf.cpp, so that a fault there cannot hide behind itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace TamselFuzz {

/// Ends the run (libFuzzer reports a crash and keeps the input) when `condition` is false.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

/// The length of the well-formed UTF-8 sequence at the start of `text`, or, when there is
/// none, of its maximal ill-formed subsequence (at least 1) as a negative number.
/// Table 3-7 of the Unicode standard: the byte ranges allowed after each lead byte.
inline int utf8SequenceAt(std::string_view text) {
    struct Range {
        unsigned char low;
        unsigned char high;
    };
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return 1;
    }
    Range ranges[3] = {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}};
    int trailing = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        if (lead == 0xE0) {
            ranges[0] = {0xA0, 0xBF};
        } else if (lead == 0xED) {
            ranges[0] = {0x80, 0x9F};
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        if (lead == 0xF0) {
            ranges[0] = {0x90, 0xBF};
        } else if (lead == 0xF4) {
            ranges[0] = {0x80, 0x8F};
        }
    } else {
        return -1;
    }
    for (int k = 0; k < trailing; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) + 1;
        if (at >= text.size()) {
            return -static_cast<int>(at);
        }
        const auto next = static_cast<unsigned char>(text[at]);
        if (next < ranges[k].low || next > ranges[k].high) {
            return -static_cast<int>(at);
        }
    }
    return trailing + 1;
}

/// Whether `text` is well-formed UTF-8.
inline bool isWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const int length = utf8SequenceAt(text);
        if (length < 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    return true;
}

/// Whether `text` is well-formed UTF-16: every surrogate is half of a pair.
inline bool isWellFormedUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

/// UTF-8 to UTF-16, each maximal ill-formed subsequence becoming one U+FFFD.
inline std::u16string referenceUtf8ToUtf16(std::string_view text) {
    std::u16string result;
    while (!text.empty()) {
        const int length = utf8SequenceAt(text);
        if (length < 0) {
            result.push_back(u'\uFFFD');
            text.remove_prefix(static_cast<std::size_t>(-length));
            continue;
        }
        char32_t codePoint = 0;
        const auto lead = static_cast<unsigned char>(text[0]);
        codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            codePoint = codePoint << 6 | (static_cast<unsigned char>(text[k]) & 0x3F);
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
        }
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    return result;
}

/// UTF-16 to UTF-8, each lone surrogate becoming U+FFFD.
inline std::string referenceUtf16ToUtf8(std::u16string_view text) {
    std::string result;
    const auto put = [&result](char32_t c) {
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | c >> 6));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | c >> 12));
            result.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | c >> 18));
            result.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (high || low) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return result;
}

/// Whether `text` is well-formed UTF-8 holding no control character but tab: what may be
/// printed as part of one line.
inline bool isPrintableLine(std::string_view text) {
    if (!isWellFormedUtf8(text)) {
        return false;
    }
    const std::u16string units = referenceUtf8ToUtf16(text);
    for (const char16_t unit : units) {
        if ((unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit <= 0x9F)) {
            return false;
        }
    }
    return true;
}

}  // namespace TamselFuzz
