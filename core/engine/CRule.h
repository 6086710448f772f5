#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace CoreEngine {

class CCriterionRegistry;

/// A rule over the criteria's states: a tree of tests ("criterion is literal", maybe
/// negated) combined by all / any groups, stored flat. The nodes are in one array in
/// preorder (a group before its operands), each holding the size of its subtree, so that
/// the operands of a group follow it and the next operand starts past the previous one's
/// subtree. A test names its criterion by index into the registry's array of states: no
/// pointer is followed to evaluate it. Built by CRuleParser, which bounds the depth, so
/// evaluating recurses at most that deep.
/// Thread-safety: a value; evaluating only reads.
class CRule {
public:
    enum class Kind : std::uint8_t { Test, All, Any };

    struct Node {
        Kind kind;
        bool negated;             // tests: "is not"
        bool inclusive;           // tests: the criterion's state is a bit set, `value` a mask
        std::uint32_t criterion;  // tests: the criterion's index
        // Tests: the literal's numerical value (exclusive), or its bit mask (inclusive).
        std::int32_t value;
        std::uint32_t size;  // the nodes of this subtree, this one included
    };

    /// One test as the parser reads it.
    struct Test {
        std::uint32_t criterion;
        std::int32_t value;
        bool inclusive;
        bool negated;
    };

    using NodeIndex = std::uint32_t;

    /// Adds a test node and returns its index.
    NodeIndex addTest(const Test& test);
    /// Opens an All or Any group and returns its index: the nodes added until it is closed
    /// are its operands, or their operands.
    NodeIndex openGroup(Kind kind);
    /// Closes the group `group`, the innermost one open.
    void closeGroup(NodeIndex group) noexcept;

    /// The nodes, in preorder.
    [[nodiscard]] std::span<const Node> nodes() const noexcept { return mNodes; }

    /// Whether the rule of `nodes` (a whole rule, its root first) holds for `states`, the
    /// criteria's states by index; false for no nodes.
    [[nodiscard]] static bool holds(std::span<const Node> nodes,
                                    const std::int32_t* states) noexcept;
    [[nodiscard]] bool holds(const std::int32_t* states) const noexcept {
        return holds(mNodes, states);
    }

    /// The first test node that fails as holds() evaluates the rule of `nodes` for `states`,
    /// in order: within an All the first operand that fails, within an Any (all of whose
    /// operands fail) the first one. Null when the rule holds, or has no nodes.
    [[nodiscard]] static const Node* firstFailure(std::span<const Node> nodes,
                                                  const std::int32_t* states) noexcept;

    /// The rule of `nodes` as a configuration file writes it, with the criteria's names and
    /// literals from `criteria`: "all(Call is Active, Mode is not Day)"; empty for no nodes.
    [[nodiscard]] static std::string text(std::span<const Node> nodes,
                                          const CCriterionRegistry& criteria);

    /// One test node as a rule writes it: "Mode is Night", "Call is not Active".
    [[nodiscard]] static std::string text(const Node& test, const CCriterionRegistry& criteria);

private:
    [[nodiscard]] static bool holds(const Node* node, const std::int32_t* states) noexcept;
    // Called only on a node that fails.
    [[nodiscard]] static const Node* firstFailure(const Node* node,
                                                  const std::int32_t* states) noexcept;
    static void appendText(const Node* node, const CCriterionRegistry& criteria, std::string& out);

    std::vector<Node> mNodes;
};

}  // namespace CoreEngine
