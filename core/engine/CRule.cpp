#include "core/engine/CRule.h"

#include <algorithm>

namespace CoreEngine {

CRule::NodeIndex CRule::addTest(const Test& test) {
    mNodes.push_back(Node{Kind::Test, test, {}});
    return static_cast<NodeIndex>(mNodes.size() - 1);
}

CRule::NodeIndex CRule::addGroup(Kind kind) {
    mNodes.push_back(Node{kind, Test{nullptr, 0, false}, {}});
    return static_cast<NodeIndex>(mNodes.size() - 1);
}

void CRule::addOperand(NodeIndex group, NodeIndex child) {
    mNodes.at(group).operands.push_back(child);
}

std::size_t CRule::operandCount(NodeIndex group) const { return mNodes.at(group).operands.size(); }

bool CRule::holds() const { return !mNodes.empty() && holds(0); }

bool CRule::holds(NodeIndex index) const {
    const Node& node = mNodes[index];
    const auto operandHolds = [this](NodeIndex operand) { return holds(operand); };
    switch (node.kind) {
        case Kind::Test:
            return holds(node.test);
        case Kind::All:
            return std::all_of(node.operands.begin(), node.operands.end(), operandHolds);
        case Kind::Any:
            return std::any_of(node.operands.begin(), node.operands.end(), operandHolds);
    }
    return false;
}

const CRule::Test* CRule::firstFailure() const {
    return mNodes.empty() || holds(0) ? nullptr : firstFailure(0);
}

// Called only on a node that fails.
const CRule::Test* CRule::firstFailure(NodeIndex index) const {
    const Node& node = mNodes[index];
    if (node.kind == Kind::Test) {
        return &node.test;
    }
    for (const NodeIndex operand : node.operands) {
        if (!holds(operand)) {
            return firstFailure(operand);
        }
    }
    return nullptr;  // an empty group
}

std::string CRule::text() const {
    std::string out;
    if (!mNodes.empty()) {
        appendText(0, out);
    }
    return out;
}

std::string CRule::text(const Test& test) {
    return test.criterion->name() + (test.negated ? " is not " : " is ") +
           test.criterion->type().formatState(test.value);
}

void CRule::appendText(NodeIndex index, std::string& out) const {
    const Node& node = mNodes[index];
    if (node.kind == Kind::Test) {
        out += text(node.test);
        return;
    }
    out += node.kind == Kind::All ? "all(" : "any(";
    for (std::size_t i = 0; i < node.operands.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        appendText(node.operands[i], out);
    }
    out += ')';
}

bool CRule::holds(const Test& test) noexcept {
    const std::int32_t state = test.criterion->currentState();
    const bool is =
        test.criterion->type().isInclusive()
            ? (static_cast<std::uint32_t>(state) & static_cast<std::uint32_t>(test.value)) != 0
            : state == test.value;
    return is != test.negated;
}

}  // namespace CoreEngine
