#include "tools/tamsel/Text.h"

#include <cstddef>
#include <optional>

#include <TamselFacade/Helper.h>

namespace TamselFacade::Tool {
namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// C0 controls, DEL and C1 controls: a terminal may act on them, and a line feed or a
// carriage return would split what must stay one line.
bool isControl(char16_t c) noexcept { return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F); }

void appendEscape(std::string& out, char16_t c) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    if (c == u'\n') {
        out += "\\n";
    } else if (c == u'\r') {
        out += "\\r";
    } else if (c < 0x80) {
        out += "\\x";
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
    } else {
        out += "\\u00";
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
    }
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

bool isValidUtf8(std::string_view text) {
    // The conversion replaces every ill-formed sequence, so a round trip that changes
    // nothing proves the text well-formed.
    return toUtf8(toUtf16(text)) == text;
}

std::string displayText(std::string_view text) { return displayText(toUtf16(text)); }

std::string displayText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isControl(text[i])) {
            out += toUtf8(text.substr(plainStart, i - plainStart));
            appendEscape(out, text[i]);
            plainStart = i + 1;
        }
    }
    out += toUtf8(text.substr(plainStart));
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
