/*
 * Builds the flat node array of a rule and reads it back: to evaluate it, to find the test that
 * made it fail, and to write it as text. A group's size is right only once closeGroup() has run,
 * so the readers need every group closed. They all step through operands alike, from the node
 * after the group onward by each operand's size, and recurse into each operand they need.
 */
#include "core/engine/CRule.h"

#include "core/engine/CCriterionRegistry.h"

namespace CoreEngine {

CRule::NodeIndex CRule::addTest(const Test& test) {
    mNodes.push_back({Kind::Test, test.negated, test.inclusive, test.criterion, test.value, 1});
    return static_cast<NodeIndex>(mNodes.size() - 1);
}

CRule::NodeIndex CRule::openGroup(Kind kind) {
    mNodes.push_back({kind, false, false, 0, 0, 1});
    return static_cast<NodeIndex>(mNodes.size() - 1);
}

void CRule::closeGroup(NodeIndex group) noexcept {
    // Counts every node added since the group opened, itself included: a group at index 2 closed
    // when the array holds 5 nodes has size 3.
    mNodes[group].size = static_cast<std::uint32_t>(mNodes.size() - group);
}

bool CRule::holds(std::span<const Node> nodes, const std::int32_t* states) noexcept {
    return !nodes.empty() && holds(nodes.data(), states);
}

bool CRule::holds(const Node* node, const std::int32_t* states) noexcept {
    if (node->kind == Kind::Test) {
        const std::int32_t state = states[node->criterion];
        // An inclusive test holds when the state shares a bit with the mask: state 6 passes mask
        // 2, state 5 does not. State 0 fails every such test, unless it is negated.
        const bool is =
            node->inclusive
                ? (static_cast<std::uint32_t>(state) & static_cast<std::uint32_t>(node->value)) != 0
                : state == node->value;
        return is != node->negated;
    }
    // All holds unless an operand fails; Any fails unless an operand holds.
    const bool decisive = node->kind == Kind::Any;
    const Node* const end = node + node->size;
    for (const Node* operand = node + 1; operand < end; operand += operand->size) {
        if (holds(operand, states) == decisive) {
            return decisive;
        }
    }
    // No operand decided the result, which is also the case without operands: an empty All holds,
    // an empty Any fails.
    return !decisive;
}

const CRule::Node* CRule::firstFailure(std::span<const Node> nodes,
                                       const std::int32_t* states) noexcept {
    return nodes.empty() || holds(nodes.data(), states) ? nullptr
                                                        : firstFailure(nodes.data(), states);
}

const CRule::Node* CRule::firstFailure(const Node* node, const std::int32_t* states) noexcept {
    if (node->kind == Kind::Test) {
        return node;
    }
    const Node* const end = node + node->size;
    // In a failing any(all(A, B), C) where A holds, this enters the All, skips A and returns B.
    for (const Node* operand = node + 1; operand < end; operand += operand->size) {
        if (!holds(operand, states)) {
            return firstFailure(operand, states);
        }
    }
    return nullptr;  // an empty group
}

std::string CRule::text(std::span<const Node> nodes, const CCriterionRegistry& criteria) {
    std::string out;
    if (!nodes.empty()) {
        appendText(nodes.data(), criteria, out);
    }
    return out;
}

std::string CRule::text(const Node& test, const CCriterionRegistry& criteria) {
    const CSelectionCriterion& criterion = criteria[test.criterion];
    return criterion.name() + (test.negated ? " is not " : " is ") +
           criterion.type().formatState(test.value);
}

// Nested groups append to the same string, so only the outermost call creates one.
void CRule::appendText(const Node* node, const CCriterionRegistry& criteria, std::string& out) {
    if (node->kind == Kind::Test) {
        out += text(*node, criteria);
        return;
    }
    out += node->kind == Kind::All ? "all(" : "any(";
    const Node* const end = node + node->size;
    for (const Node* operand = node + 1; operand < end; operand += operand->size) {
        if (operand != node + 1) {
            out += ", ";
        }
        appendText(operand, criteria, out);
    }
    out += ')';
}

}  // namespace CoreEngine
