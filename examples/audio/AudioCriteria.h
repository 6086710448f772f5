#pragma once

#include <vector>

#include <TamselFacade/CriterionDescription.h>

namespace AudioExample {

/// The criteria that audio.conf expects of its host, as a C++ host declares them (the tamsel
/// command reads the same from audio.criteria): the order of the literals numbers them 0, 1,
/// 2, and each criterion starts at its first.
inline std::vector<TamselFacade::CriterionDescription> audioCriteria() {
    using TamselFacade::CriterionDescription;
    CriterionDescription mode(u"Mode", 0);  // starts at Day
    mode.AddValue(u"Day");
    mode.AddValue(u"Night");
    CriterionDescription output(u"Output", 0);
    output.AddValue(u"Speaker");
    output.AddValue(u"Headset");
    CriterionDescription call(u"Call", 0);
    call.AddValue(u"Idle");
    call.AddValue(u"Ringing");
    call.AddValue(u"Active");
    return {mode, output, call};
}

}  // namespace AudioExample
