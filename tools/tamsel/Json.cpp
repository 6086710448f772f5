/*
 * Turns text and finished values into JSON held in strings. Both text forms end in one escaping
 * loop, which works on UTF-16 and writes UTF-8. An object collects its members as comma-separated
 * text without braces; the braces are put around a copy when the result is asked for, so an object
 * can be printed and then extended.
 */
#include "tools/tamsel/Json.h"

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

void appendUnitEscape(std::string& out, char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hexDigits[(unit >> shift) & 0xF];
    }
}

// JSON needs only quotes, backslashes and C0 controls escaped; DEL, C1 controls, the line
// and paragraph separators (line ends to JavaScript) and the invisible format characters
// are escaped too, so that a record stays one visible, honest line wherever it is shown.
bool needsEscape(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           isInvisibleFormat(c);
}

}  // namespace

std::string jsonString(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // There is no increment here: nextCodePoint has to move i past what it read, a surrogate pair
    // included.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\f':
                out += "\\f";
                break;
            default:
                if (!needsEscape(c)) {
                    appendUtf8(out, c);
                } else if (c > 0xFFFF) {
                    appendUnitEscape(out, 0xD800 + ((c - 0x10000) >> 10));
                    appendUnitEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    appendUnitEscape(out, c);
                }
        }
    }
    out += '"';
    return out;
}

std::string jsonString(std::string_view text) { return jsonString(toUtf16(text)); }

std::string jsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // Copied unescaped: a plain string must have gone through jsonString first.
        out += values[i];
    }
    out += ']';
    return out;
}

// Starts a member; the value must be appended right after it. The name is neither escaped nor
// checked against earlier ones.
void JsonObject::key(std::string_view name) {
    if (!mMembers.empty()) {
        mMembers += ',';
    }
    mMembers += '"';
    mMembers += name;
    mMembers += "\":";
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
    this->key(key);
    mMembers += jsonString(value);
    return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::u16string_view value) {
    this->key(key);
    mMembers += jsonString(value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view key, std::size_t value) {
    this->key(key);
    mMembers += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) {
    this->key(key);
    mMembers += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    this->key(key);
    mMembers += json;
    return *this;
}

std::string JsonObject::str() const { return "{" + mMembers + "}"; }

std::string JsonObject::line() const { return "{" + mMembers + "}\n"; }

}  // namespace TamselFacade::Tool
