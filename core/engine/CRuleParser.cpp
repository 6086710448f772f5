/*
 * Turns the text of a rule into a CRule in one pass, without recursion. The scanner cuts the text
 * into tokens, and parse() alternates between reading an operand and reading what may follow one,
 * with a stack of the open groups in place of nested calls. Tests and groups are added to the rule
 * as they are met, which gives the preorder that CRule needs. Problems go to the line reporter: a
 * syntax error ends the parse, while an unknown name only prevents a result, so that later names
 * are still checked.
 */
#include "core/engine/CRuleParser.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/CLimits.h"
#include "core/engine/CNameChoices.h"

namespace CoreEngine {

namespace {

enum class TokenKind : std::uint8_t { End, Word, Open, Close, Comma };

// The text stays a view into the expression, never a copy: the reporter derives the column from
// its address, and restFrom() its offset.
struct Token {
    TokenKind kind;
    std::string_view text;  // at the end: the empty end of the expression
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

    // Leaves mPosition alone and only notes where the token ends, so repeated peeks give the same
    // token until next() moves past it.
    Token peek() noexcept {
        std::size_t position = mPosition;
        while (position < mText.size() && isBlank(mText[position])) {
            ++position;
        }
        if (position == mText.size()) {
            mAfterPeek = position;
            return {TokenKind::End, mText.substr(position)};
        }
        const char c = mText[position];
        if (isPunctuation(c)) {
            mAfterPeek = position + 1;
            const TokenKind kind = c == '('   ? TokenKind::Open
                                   : c == ')' ? TokenKind::Close
                                              : TokenKind::Comma;
            return {kind, mText.substr(position, 1)};
        }
        // A word runs to the next blank or punctuation, whatever else it contains: "Active)" gives
        // the word "Active", then a Close.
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
        // Subtracts addresses, so `token` must come from this scanner.
        return mText.substr(static_cast<std::size_t>(token.text.data() - mText.data()));
    }

private:
    std::string_view mText;
    std::size_t mPosition = 0;
    std::size_t mAfterPeek = 0;
};

// Appended, not "'" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
std::string inQuotes(std::string_view text) {
    return std::string(1, '\'').append(text).append(1, '\'');
}

// Names are offered in index order, which is the order they are listed in and decides between
// equally near ones.
std::string unknownCriterion(std::string_view name, const CRuleParser::Criteria& criteria) {
    CNameChoices choices{{}, "the criterion is", "the criteria are", "no criterion is registered"};
    choices.names.reserve(criteria.size());
    for (std::size_t index = 0; index < criteria.size(); ++index) {
        choices.names.emplace_back(criteria[index].name());
    }
    return "unknown criterion " + inQuotes(name) + choices.describe(name);
}

std::string unknownLiteral(const CSelectionCriterion& criterion, std::string_view literal) {
    CNameChoices choices{{}, "its literal is", "its literals are", "it has no literal"};
    const CSelectionCriterionType& type = criterion.type();
    choices.names.reserve(type.literalCount());
    for (std::size_t index = 0; index < type.literalCount(); ++index) {
        choices.names.push_back(type.literal(index));
    }
    return "criterion " + inQuotes(criterion.name()) + " has no literal " + inQuotes(literal) +
           choices.describe(literal);
}

}  // namespace

// Returns a rule only when the whole expression was read and every name in it was found. Without
// criteria the result is none even for a correct expression: such a call serves to check the
// syntax and to pass the names to `names`.
std::optional<CRule> CRuleParser::parse(std::string_view expression, CLineReporter& reporter,
                                        const NameSink& names) const {
    CRule rule;
    bool complete = mCriteria != nullptr;  // whether the rule is built whole
    Scanner scanner(expression);
    // The groups opened and not yet closed, innermost last, with their keywords.
    struct OpenGroup {
        // An index, not a pointer: adding nodes may move the array while the group is open.
        CRule::NodeIndex node;
        std::string_view keyword;
        std::size_t operands;
    };
    std::vector<OpenGroup> open;
    // True at the start, after an opening parenthesis and after a comma; false once a test or a
    // group is complete, when only a comma, a closing parenthesis or the end can follow.
    bool expectOperand = true;

    // Counts an operand of the innermost open group, for the "needs at least one" check.
    const auto attach = [&] {
        if (!open.empty()) {
            ++open.back().operands;
        }
    };
    // A problem of syntax: reported, and the rest of the expression is not read.
    const auto fail = [&](std::string_view at, std::string message) -> std::optional<CRule> {
        reporter.report(at, std::move(message));
        return std::nullopt;
    };

    while (true) {
        if (expectOperand) {
            const Token first = scanner.next();
            if (first.kind != TokenKind::Word) {
                // Only "all()" gets this message. In "all(A is x,)" the group already has an
                // operand, so the parenthesis is reported as a missing criterion name.
                if (first.kind == TokenKind::Close && !open.empty() && open.back().operands == 0) {
                    return fail(first.text,
                                inQuotes(open.back().keyword) + " needs at least one expression");
                }
                return fail(first.text, "expected a criterion name");
            }
            // The keywords are not reserved: without a parenthesis after it, as in "all is x", the
            // word is read as a criterion's name.
            if ((first.text == "all" || first.text == "any") &&
                scanner.peek().kind == TokenKind::Open) {
                scanner.next();
                // Checked before the push, so 16 groups may be open at once and the seventeenth is
                // refused. This also bounds the recursion of CRule's methods.
                if (open.size() == Limits::maxRuleDepth) {
                    return fail(first.text, "the rule nests deeper than " +
                                                std::to_string(Limits::maxRuleDepth) + " levels");
                }
                attach();
                const CRule::NodeIndex group =
                    rule.openGroup(first.text == "all" ? CRule::Kind::All : CRule::Kind::Any);
                open.push_back({group, first.text, 0});
                // expectOperand is still true, so the group's first operand is read next.
                continue;
            }

            const Token is = scanner.next();
            if (is.kind != TokenKind::Word || is.text != "is") {
                return fail(is.text, "expected 'is' after " + inQuotes(first.text));
            }
            Token literal = scanner.next();
            if (literal.kind != TokenKind::Word) {
                return fail(literal.text, "expected a literal of " + inQuotes(first.text));
            }
            bool negated = false;
            // "is not X" negates; "is not" at the end of an operand tests the literal "not".
            if (literal.text == "not" && scanner.peek().kind == TokenKind::Word) {
                literal = scanner.next();
                negated = true;
            }
            // Called before the lookup, so the sink also receives unknown names, and those of an
            // expression that fails further on.
            if (names) {
                names(first.text, literal.text);
            }

            // An unknown name is reported and the rest still read: every one is found.
            std::int32_t tested = 0;
            const CSelectionCriterion* criterion = nullptr;
            if (mCriteria != nullptr) {
                criterion = mCriteria->find(first.text);
                if (criterion == nullptr) {
                    reporter.report(first.text, reporter.keeps()
                                                    ? unknownCriterion(first.text, *mCriteria)
                                                    : std::string());
                    complete = false;
                } else {
                    const CSelectionCriterionType& type = criterion->type();
                    if (const auto value = type.numericalValue(literal.text)) {
                        // For an inclusive criterion the literal's value is a bit number, turned
                        // into a mask here: 3 becomes 8. The shift is unsigned so that bit 31 can
                        // be formed too.
                        tested = type.isInclusive()
                                     ? static_cast<std::int32_t>(std::uint32_t{1} << *value)
                                     : *value;
                    } else {
                        reporter.report(literal.text, reporter.keeps()
                                                          ? unknownLiteral(*criterion, literal.text)
                                                          : std::string());
                        complete = false;
                    }
                }
            }
            // Counted even when a name was unknown, since the group does have an operand in the
            // text.
            attach();
            // `criterion` may be null here, but not while `complete` is true: that takes criteria
            // and a successful lookup of each name so far. After a failure no more tests are
            // added, and the partial rule is dropped at the end.
            if (complete) {
                rule.addTest(
                    {criterion->index(), tested, criterion->type().isInclusive(), negated});
            }
            expectOperand = false;
            continue;
        }

        const Token token = scanner.next();
        // Outside any group a rule is a single operand: for "A is x B is y" the report names 'B is
        // y' as unexpected.
        if (open.empty()) {
            if (token.kind != TokenKind::End) {
                return fail(token.text,
                            "unexpected " + inQuotes(scanner.restFrom(token)) + " after the rule");
            }
            return complete ? std::optional<CRule>(std::move(rule)) : std::nullopt;
        }
        switch (token.kind) {
            case TokenKind::Comma:
                expectOperand = true;
                break;
            case TokenKind::Close:
                // The innermost group closes first, as closeGroup() requires. expectOperand stays
                // false because the closed group is itself a finished operand: in "all(any(A is
                // x), B is y)" a comma may follow at once.
                rule.closeGroup(open.back().node);
                open.pop_back();
                break;
            case TokenKind::End:
                return fail(token.text, "missing ')'");
            default:
                return fail(token.text, "expected ',' or ')' instead of " + inQuotes(token.text));
        }
    }
}

}  // namespace CoreEngine
