#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/CSelectionCriterion.h"

namespace CoreEngine {

/// A rule over the criteria's states: a tree of tests ("criterion is literal", maybe
/// negated) combined by all / any groups. The nodes live in one vector; the first node added
/// is the root. Built by CRuleParser, which bounds the depth, so evaluating recurses at most
/// that deep.
/// Thread-safety: read-only once built; evaluating reads the criteria's states.
class CRule {
public:
    enum class Kind : std::uint8_t { Test, All, Any };

    /// One test. For an exclusive criterion `value` is the literal's numerical value; for an
    /// inclusive one it is the literal's bit mask.
    struct Test {
        const CSelectionCriterion* criterion;
        std::int32_t value;
        bool negated;
    };

    using NodeIndex = std::uint32_t;

    /// Adds a test node and returns its index.
    NodeIndex addTest(const Test& test);
    /// Adds an empty All or Any group and returns its index.
    NodeIndex addGroup(Kind kind);
    /// Appends `child` to the operands of the group `group`.
    void addOperand(NodeIndex group, NodeIndex child);
    /// The number of operands of the group `group`.
    [[nodiscard]] std::size_t operandCount(NodeIndex group) const;

    /// Whether the rule holds for the criteria's current states; false for an empty rule.
    [[nodiscard]] bool holds() const;

    /// The first test that failed as holds() evaluates the rule, in order: within an All
    /// the first operand that fails, within an Any (all of whose operands fail) the first
    /// one. Null when the rule holds (or is empty).
    [[nodiscard]] const Test* firstFailure() const;

    /// The rule as a configuration file writes it: "all(Call is Active, Mode is not Day)".
    [[nodiscard]] std::string text() const;

    /// One test as a rule writes it: "Mode is Night", "Call is not Active".
    [[nodiscard]] static std::string text(const Test& test);

private:
    struct Node {
        Kind kind;
        Test test;
        std::vector<NodeIndex> operands;
    };

    [[nodiscard]] bool holds(NodeIndex index) const;
    [[nodiscard]] const Test* firstFailure(NodeIndex index) const;
    void appendText(NodeIndex index, std::string& out) const;
    [[nodiscard]] static bool holds(const Test& test) noexcept;

    std::vector<Node> mNodes;
};

}  // namespace CoreEngine
