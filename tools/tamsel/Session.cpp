/*
 * Turns declared criteria and textual assignments into calls on one parameter manager. The
 * constructor starts the manager from the criteria it keeps, and both forms of apply later resolve
 * literals against that same list, so names and values stay in step. Reports bypass the manager
 * and read the engine through the probe, raising InputError when it returns nothing.
 */
#include "tools/tamsel/Session.h"

#include <utility>

#include <TamselFacade/CriterionDescription.h>

#include "tools/tamsel/InputError.h"
#include "tools/tamsel/Reports.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// Adds literals in declared order, because position decides the value: for Day, Night, Day is 0
// and Night is 1.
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
                 std::ostream& output, OutputFormat format)
    : mCriteria(std::move(criteria)),
      mLogger(std::make_shared<ConsoleLogger>(output, format)),
      mFormat(format) {
    // Reads the member, since the parameter `criteria` has already been moved from.
    const std::vector<CriterionDescription> descriptions = describe(mCriteria);
    mManager.emplace(toUtf16(configurationFile), &descriptions, mLogger);
}

void Session::apply(const Assignment& assignment) {
    const std::uint32_t value = resolveAssignment(mCriteria, assignment);
    mManager->SetCriterionValue(toUtf16(assignment.criterion), value);
}

void Session::apply(const std::vector<Assignment>& assignments) {
    // An empty list does not stop here: it goes on to SetCriterionValues with no values.
    if (assignments.size() == 1) {
        apply(assignments.front());
        return;
    }
    std::vector<std::pair<FacadeText, std::uint32_t>> values;
    values.reserve(assignments.size());
    for (const Assignment& assignment : assignments) {
        const std::uint32_t value = resolveAssignment(mCriteria, assignment);
        // Repeats are kept in order, so Mode=Day, Mode=Night passes two entries for Mode.
        values.emplace_back(FacadeText(std::in_place, toUtf16(assignment.criterion)), value);
    }
    mManager->SetCriterionValues(values);
}

void Session::reportState(Printer& printer) const {
    const std::optional<CoreEngine::CEngineState> state = mProbe.state();
    if (!state) {
        throw InputError("the core library does not show its state");
    }
    printer.record(stateRecord(mFormat, *state));
}

void Session::reportExplanation(Printer& printer) const {
    const std::optional<CoreEngine::CEngineExplanation> explanation = mProbe.explanation();
    if (!explanation) {
        throw InputError("the core library does not explain what it applies");
    }
    printer.record(explanationRecord(mFormat, *explanation));
}

void Session::close() {
    // The optional stays engaged after Dispose, so a second close calls Dispose again and relies
    // on it to tolerate that.
    if (mManager) {
        mManager->Dispose();
    }
}

}  // namespace TamselFacade::Tool
