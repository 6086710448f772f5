#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TamselFacade::Tool {

/// `text` (UTF-16, possibly with lone surrogates) as a JSON string, quotes included. The
/// result is well-formed UTF-8 on one line: a lone surrogate becomes U+FFFD; quotes,
/// backslashes, control characters, U+2028, U+2029 and the invisible format characters
/// are escaped, so what a parser reads back is the text, and what a terminal shows is
/// what it holds. Pure.
[[nodiscard]] std::string jsonString(std::u16string_view text);

/// The same for UTF-8 text; ill-formed sequences become U+FFFD.
[[nodiscard]] std::string jsonString(std::string_view text);

/// `values`, each already JSON, as a JSON array.
[[nodiscard]] std::string jsonArray(const std::vector<std::string>& values);

/// One JSON object built member by member, in the order given; line() ends it with a line
/// feed, as one record of JSON Lines. Keys are the program's own (plain ASCII), values are
/// escaped as jsonString does.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& text(std::string_view key, std::u16string_view value);
    JsonObject& number(std::string_view key, std::size_t value);
    JsonObject& boolean(std::string_view key, bool value);
    /// A member whose value is JSON already (an array or an object).
    JsonObject& raw(std::string_view key, std::string_view json);

    /// The object, without a line end.
    [[nodiscard]] std::string str() const;
    /// The object and a line feed.
    [[nodiscard]] std::string line() const;

private:
    void key(std::string_view name);

    std::string mMembers;
};

}  // namespace TamselFacade::Tool
