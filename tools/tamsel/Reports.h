#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/CInspection.h"
#include "tools/tamsel/CriterionOption.h"
#include "tools/tamsel/OutputFormat.h"
#include "tools/tamsel/Printer.h"

/// What tamsel shows of the bundled core engine through its inspection interface: the
/// state of a running engine (a "?" line), and a configuration file checked (--check) or
/// listed (--list) without a connector. Human records are marked lines, as log entries
/// are; JSON records are one object each. Every name and value from the file or the engine
/// is made printable (human) or escaped (JSON).
namespace TamselFacade::Tool {

/// The criteria as the engine's check takes them: literal i has the value i, as the facade
/// registers them.
[[nodiscard]] std::vector<CoreEngine::CCriterionSpec> criterionSpecs(
    const std::vector<CriterionOption>& criteria);

/// The state record: human "[state] Criterion 'Mode' is Night", further lines indented
/// under it (every criterion, then each domain's configuration and its parameters); JSON
/// {"state":{"criteria":[...],"domains":[...]}}. Pure.
[[nodiscard]] std::string stateRecord(OutputFormat format, const CoreEngine::CEngineState& state);

/// The explanation record: human "[explain] Domain 'Volume': 'Night' applies, by its rule
/// Mode is Night", with one further line for each configuration tried before it ("'InCall'
/// does not apply: Call is Idle, not Active"); JSON {"explain":{"domains":[...]}}. Pure.
[[nodiscard]] std::string explanationRecord(OutputFormat format,
                                            const CoreEngine::CEngineExplanation& explanation);

/// When no criterion is declared but the rules of the file that `check` read (names taken
/// as they stand) test some, prints the file's other errors as reportCheck does, then one
/// error saying that criteria are declared with -c or --criteria, and returns true; else
/// prints nothing and returns false.
bool reportUndeclaredCriteria(Printer& printer, std::string_view file,
                              const CoreEngine::CConfigurationCheck& check);

/// Prints each error of `check` (and "and N more" when some were dropped) through
/// `printer`, or, for a valid file, "FILE: OK (D domains, C configurations)" on the output;
/// JSON: one {"error":...,"file":...,"line":N,"column":C} per error, then
/// {"check":{"file":...,"valid":...,...}}. `file` is the path as the user gave it.
/// Returns whether the file is valid.
bool reportCheck(Printer& printer, std::string_view file,
                 const CoreEngine::CConfigurationCheck& check);

/// Prints the errors of `check` (read with the names in rules as they stand) as reportCheck
/// does, or, for a valid file, the criteria and each domain with its configurations, in
/// file order. Without `declared` criteria, each criterion that rules test comes with the
/// literals they test, in order of first use, and a closing note says so. With them, each
/// declared criterion comes with its literals in declared order and their indices, those
/// that no rule tests marked "(untested)", then the literals that rules test but the
/// declaration lacks, marked "(undeclared)"; criteria that rules test but nobody declared
/// follow, marked too. Returns whether the file is valid.
bool reportList(Printer& printer, std::string_view file,
                const CoreEngine::CConfigurationCheck& check,
                const std::vector<CriterionOption>& declared = {});

}  // namespace TamselFacade::Tool
