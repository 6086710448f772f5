#include "tools/tamsel/Session.h"

#include <utility>

#include <TamselFacade/CriterionDescription.h>

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

std::vector<CriterionDescription> describe(const std::vector<CriterionOption>& criteria) {
    std::vector<CriterionDescription> descriptions;
    descriptions.reserve(criteria.size());
    for (const CriterionOption& criterion : criteria) {
        CriterionDescription& description =
            descriptions.emplace_back(toUtf16(criterion.name), criterion.initialValue);
        for (const std::string& literal : criterion.literals) {
            description.AddValue(toUtf16(literal));
        }
    }
    return descriptions;
}

}  // namespace

Session::Session(const std::string& configurationFile, std::vector<CriterionOption> criteria,
                 std::ostream& output)
    : mCriteria(std::move(criteria)), mLogger(std::make_shared<ConsoleLogger>(output)) {
    const std::vector<CriterionDescription> descriptions = describe(mCriteria);
    mManager.emplace(toUtf16(configurationFile), &descriptions, mLogger);
}

void Session::apply(const Assignment& assignment) {
    const std::uint32_t value = resolveAssignment(mCriteria, assignment);
    mManager->SetCriterionValue(toUtf16(assignment.criterion), value);
}

void Session::close() {
    if (mManager) {
        mManager->Dispose();
    }
}

}  // namespace TamselFacade::Tool
