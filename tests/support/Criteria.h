#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>

namespace TamselFacade::Testing {

/// A description named `name`, starting at `initialValue`, with `literals` in order (an
/// absent one, std::nullopt, too: the facade refuses it when it registers the description).
template <typename Literals = std::initializer_list<FacadeText>>
CriterionDescription describe(FacadeText name, std::uint32_t initialValue,
                              const Literals& literals = {}) {
    CriterionDescription description(std::move(name), initialValue);
    for (const auto& literal : literals) {
        description.AddValue(FacadeText{literal});
    }
    return description;
}

}  // namespace TamselFacade::Testing
