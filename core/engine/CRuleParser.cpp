#include "core/engine/CRuleParser.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/CConfigurationError.h"
#include "core/engine/CLimits.h"

namespace CoreEngine {

namespace {

enum class TokenKind : std::uint8_t { End, Word, Open, Close, Comma };

struct Token {
    TokenKind kind;
    std::string_view text;
};

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

bool isPunctuation(char c) noexcept { return c == '(' || c == ')' || c == ','; }

// Splits an expression into words and the punctuation ( ) , with blanks between them.
class Scanner {
public:
    explicit Scanner(std::string_view text) noexcept : mText(text) {}

    Token next() noexcept {
        Token token = peek();
        mPosition = mAfterPeek;
        return token;
    }

    Token peek() noexcept {
        std::size_t position = mPosition;
        while (position < mText.size() && isBlank(mText[position])) {
            ++position;
        }
        if (position == mText.size()) {
            mAfterPeek = position;
            return {TokenKind::End, {}};
        }
        const char c = mText[position];
        if (isPunctuation(c)) {
            mAfterPeek = position + 1;
            const TokenKind kind = c == '('   ? TokenKind::Open
                                   : c == ')' ? TokenKind::Close
                                              : TokenKind::Comma;
            return {kind, mText.substr(position, 1)};
        }
        std::size_t end = position;
        while (end < mText.size() && !isBlank(mText[end]) && !isPunctuation(mText[end])) {
            ++end;
        }
        mAfterPeek = end;
        return {TokenKind::Word, mText.substr(position, end - position)};
    }

    // The rest of the expression from `token` on, blanks at its end removed (expressions
    // reach here trimmed already).
    [[nodiscard]] std::string_view restFrom(const Token& token) const noexcept {
        return mText.substr(static_cast<std::size_t>(token.text.data() - mText.data()));
    }

private:
    std::string_view mText;
    std::size_t mPosition = 0;
    std::size_t mAfterPeek = 0;
};

[[noreturn]] void fail(const std::string& message) { throw CConfigurationError(message); }

// Appended, not "'" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
std::string inQuotes(std::string_view text) {
    return std::string(1, '\'').append(text).append(1, '\'');
}

}  // namespace

CRule CRuleParser::parse(std::string_view expression) const {
    CRule rule;
    Scanner scanner(expression);
    // The groups opened and not yet closed, innermost last, with their keywords.
    struct OpenGroup {
        CRule::NodeIndex node;
        std::string_view keyword;
    };
    std::vector<OpenGroup> open;
    bool expectOperand = true;

    const auto attach = [&](CRule::NodeIndex node) {
        if (!open.empty()) {
            rule.addOperand(open.back().node, node);
        }
    };

    while (true) {
        if (expectOperand) {
            const Token first = scanner.next();
            if (first.kind != TokenKind::Word) {
                if (first.kind == TokenKind::Close && !open.empty() &&
                    rule.operandCount(open.back().node) == 0) {
                    fail(inQuotes(open.back().keyword) + " needs at least one expression");
                }
                fail("expected a criterion name");
            }
            if ((first.text == "all" || first.text == "any") &&
                scanner.peek().kind == TokenKind::Open) {
                scanner.next();
                if (open.size() == Limits::maxRuleDepth) {
                    fail("the rule nests deeper than " + std::to_string(Limits::maxRuleDepth) +
                         " levels");
                }
                const CRule::NodeIndex group =
                    rule.addGroup(first.text == "all" ? CRule::Kind::All : CRule::Kind::Any);
                attach(group);
                open.push_back({group, first.text});
                continue;
            }

            const Token is = scanner.next();
            if (is.kind != TokenKind::Word || is.text != "is") {
                fail("expected 'is' after " + inQuotes(first.text));
            }
            Token literal = scanner.next();
            if (literal.kind != TokenKind::Word) {
                fail("expected a literal of " + inQuotes(first.text));
            }
            bool negated = false;
            // "is not X" negates; "is not" at the end of an operand tests the literal "not".
            if (literal.text == "not" && scanner.peek().kind == TokenKind::Word) {
                literal = scanner.next();
                negated = true;
            }

            const auto criterion = mCriteria.find(first.text);
            if (criterion == mCriteria.end()) {
                fail("unknown criterion " + inQuotes(first.text));
            }
            const CSelectionCriterionType& type = criterion->second->type();
            const auto value = type.numericalValue(literal.text);
            if (!value) {
                fail("criterion " + inQuotes(first.text) + " has no literal " +
                     inQuotes(literal.text));
            }
            const std::int32_t tested =
                type.isInclusive() ? static_cast<std::int32_t>(std::uint32_t{1} << *value) : *value;
            attach(rule.addTest({criterion->second.get(), tested, negated}));
            expectOperand = false;
            continue;
        }

        const Token token = scanner.next();
        if (open.empty()) {
            if (token.kind != TokenKind::End) {
                fail("unexpected " + inQuotes(scanner.restFrom(token)) + " after the rule");
            }
            return rule;
        }
        switch (token.kind) {
            case TokenKind::Comma:
                expectOperand = true;
                break;
            case TokenKind::Close:
                open.pop_back();
                break;
            case TokenKind::End:
                fail("missing ')'");
            default:
                fail("expected ',' or ')' instead of " + inQuotes(token.text));
        }
    }
}

}  // namespace CoreEngine
