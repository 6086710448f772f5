#include "core/engine/CRule.h"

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
    mNodes[group].size = static_cast<std::uint32_t>(mNodes.size() - group);
}

bool CRule::holds(std::span<const Node> nodes, const std::int32_t* states) noexcept {
    return !nodes.empty() && holds(nodes.data(), states);
}

bool CRule::holds(const Node* node, const std::int32_t* states) noexcept {
    if (node->kind == Kind::Test) {
        const std::int32_t state = states[node->criterion];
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
    return !decisive;
}

}  // namespace CoreEngine
