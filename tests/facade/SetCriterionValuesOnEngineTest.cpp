// ParameterManager::SetCriterionValues on the bundled engine: the engine logs each criterion
// set, then what its one application changed, all in the batch's one entry.
#include <TamselFacade/ParameterManager.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/RecordingLogger.h>

#include "support/Criteria.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;
using TamselFacade::Testing::info;
using TamselFacade::Testing::RecordingLogger;
using ::testing::ElementsAre;

// Gives the criterion an initial state of 0, its first literal. Literals count from 0, so 1 picks
// Headset in {Speaker, Headset} and 2 picks Active in {Idle, Ringing, Active}.
CriterionDescription criterion(const char16_t* name,
                               std::initializer_list<TamselFacade::FacadeText> literals) {
    return TamselFacade::Testing::describe(name, 0, literals);
}

TEST(SetCriterionValuesOnEngine, LogsEachCriterionSetThenOneApplication) {
    const std::vector<CriterionDescription> criteria{
        criterion(u"Mode", {u"Day", u"Night"}), criterion(u"Output", {u"Speaker", u"Headset"}),
        criterion(u"Call", {u"Idle", u"Ringing", u"Active"})};
    const auto logger = std::make_shared<RecordingLogger>();
    ParameterManager manager(TAMSEL_EXAMPLES_DIR u"/audio/audio.conf", &criteria, logger);
    // Drops whatever construction logged, since the exact match below must see the batch alone.
    logger->clear();
    // Call comes before Output here although it is declared after it, so the expected text shows
    // that the log follows the order of the batch. Mode is left out, stays at Day and gets no
    // line.
    manager.SetCriterionValues({{u"Call", 2}, {u"Output", 1}});
    // ElementsAre with one matcher also fixes the number of records at one. Both "set to" lines
    // stand ahead of the first domain line, which shows that nothing was applied between the two
    // sets.
    EXPECT_THAT(logger->records(),
                ElementsAre(info(u"Criterion 'Call' set to Active\n"
                                 u"Criterion 'Output' set to Headset\n"
                                 u"Domain 'Routing': applied configuration 'HeadsetCall'\n"
                                 u"Parameter '/audio/route/output' changed from 'speaker' to "
                                 u"'headset'\n"
                                 u"Parameter '/audio/route/input' changed from 'off' to "
                                 u"'headset-mic'\n"
                                 u"Domain 'Volume': applied configuration 'InCall'\n"
                                 u"Parameter '/audio/volume/master' changed from '60' to '70'\n"
                                 u"Parameter '/audio/volume/ringer' changed from '80' to '0'")));
}

}  // namespace
