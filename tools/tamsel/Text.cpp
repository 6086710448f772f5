#include "tools/tamsel/Text.h"

#include <cstddef>
#include <optional>

#include <TamselFacade/Helper.h>

namespace TamselFacade::Tool {
namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// C0 controls, DEL and C1 controls: a terminal may act on them, and a line feed or a
// carriage return would split what must stay one line.
bool isControl(char32_t c) noexcept { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }

constexpr std::string_view hexDigits = "0123456789ABCDEF";

void appendControlEscape(std::string& out, char32_t c) {
    if (c == U'\n') {
        out += "\\n";
    } else if (c == U'\r') {
        out += "\\r";
    } else {
        out += c < 0x80 ? "\\x" : "\\u00";
        out += hexDigits[(c >> 4) & 0xF];
        out += hexDigits[c & 0xF];
    }
}

// "\u{202E}": at least four hex digits, as many as the code point needs.
void appendFormatEscape(std::string& out, char32_t c) {
    out += "\\u{";
    int shift = c > 0xFFFF ? (c > 0xFFFFF ? 20 : 16) : 12;
    for (; shift >= 0; shift -= 4) {
        out += hexDigits[(c >> shift) & 0xF];
    }
    out += '}';
}

// The white space that the facade trims from a configuration path (none of it is a
// surrogate, so UTF-16 units do).
bool isWhiteSpace(char16_t c) noexcept {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The reverse of toUtf16, keeping NULs as well.
std::string toUtf8(std::u16string_view text) {
    std::string out;
    for (;;) {
        const std::size_t nul = text.find(u'\0');
        out += Helper::Convert(FacadeText(std::in_place, text.substr(0, nul)));
        if (nul == std::u16string_view::npos) {
            return out;
        }
        out += '\0';
        text.remove_prefix(nul + 1);
    }
}

}  // namespace

char32_t nextCodePoint(std::u16string_view text, std::size_t& index) noexcept {
    const char16_t unit = text[index++];
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    if (unit <= 0xDBFF && index < text.size() && text[index] >= 0xDC00 && text[index] <= 0xDFFF) {
        const char16_t low = text[index++];
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return replacementCharacter;
}

void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

bool isInvisibleFormat(char32_t c) noexcept {
    // The format characters (general category Cf) that a terminal shows as nothing or uses
    // to reorder what follows: the bidirectional embeddings, overrides, isolates and marks,
    // the zero-width space, joiners and word joiner, the invisible operators, the byte order
    // mark, the interlinear annotation marks and the tag characters.
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    std::u16string piece;
    for (;;) {
        const std::size_t nul = text.find('\0');
        Helper::Convert(std::string(text.substr(0, nul)), piece);
        out += piece;
        if (nul == std::string_view::npos) {
            return out;
        }
        out += u'\0';
        text.remove_prefix(nul + 1);
    }
}

std::string_view trimBlanks(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isWhiteSpaceOnly(std::string_view text) { return trimWhiteSpace(text).empty(); }

std::string trimWhiteSpace(std::string_view text) {
    std::u16string_view units;
    const std::u16string whole = toUtf16(text);
    units = whole;
    while (!units.empty() && isWhiteSpace(units.front())) {
        units.remove_prefix(1);
    }
    while (!units.empty() && isWhiteSpace(units.back())) {
        units.remove_suffix(1);
    }
    return toUtf8(units);
}

bool isValidUtf8(std::string_view text) {
    // The conversion replaces every ill-formed sequence, so a round trip that changes
    // nothing proves the text well-formed.
    return toUtf8(toUtf16(text)) == text;
}

std::string displayText(std::string_view text) { return displayText(toUtf16(text)); }

std::string displayText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (isControl(c)) {
            appendControlEscape(out, c);
        } else if (isInvisibleFormat(c)) {
            appendFormatEscape(out, c);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    // Appended, not "'" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string out(1, '\'');
    out += displayText(text);
    out += '\'';
    return out;
}

std::string joinList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += items[i];
    }
    return out;
}

}  // namespace TamselFacade::Tool
