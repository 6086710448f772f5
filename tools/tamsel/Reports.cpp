/*
 * Builds what tamsel reports about a configuration file and a running engine, as prose or as JSON
 * Lines. stateRecord() and explanationRecord() only return text and leave the writing to their
 * caller, while the report functions write through the Printer and return a bool that steers the
 * caller's exit status. Both forms are drawn from the same core structures, so a change to one
 * usually needs its counterpart in the other. In prose, names and literals pass through quoted()
 * or displayText(); in JSON, the escaping is done by jsonString().
 */
#include "tools/tamsel/Reports.h"

#include <algorithm>
#include <cstddef>

#include "tools/tamsel/Json.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// Lines under a mark, as formatEntry lays out a gathered log entry.
std::string markedLines(std::string_view mark, const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            out += mark;
        } else {
            // Continuation lines are indented by the width of the mark: "[state] " is 8
            // characters, so the second line starts with 8 spaces and its text lines up with the
            // first.
            out.append(mark.size(), ' ');
        }
        out += lines[i];
        out += '\n';
    }
    return out;
}

// An absent value becomes a bare null, which a reader can tell from an empty string. The result is
// JSON already, so it must go through JsonObject::raw(); text() would quote it a second time.
std::string jsonOptional(const std::optional<std::string>& value) {
    return value ? jsonString(std::string_view(*value)) : std::string("null");
}

// Encodes each value, because jsonArray() joins its elements as they are and expects them to be
// JSON.
std::vector<std::string> jsonStrings(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const std::string& value : values) {
        out.push_back(jsonString(std::string_view(value)));
    }
    return out;
}

// Gives "1 domain" but "0 domains" and "2 domains". It just adds an "s", so the noun must have a
// regular plural.
std::string counted(std::size_t count, std::string_view singular) {
    return std::to_string(count) + " " + std::string(singular) + (count == 1 ? "" : "s");
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(items[i]);
    }
    return out;
}

// Every error of the check, then, in JSON, its closing record.
void reportErrors(Printer& printer, std::string_view file,
                  const CoreEngine::CConfigurationCheck& check) {
    const CoreEngine::CDiagnostics& errors = check.errors;
    for (const CoreEngine::CDiagnostic& diagnostic : errors.reported()) {
        if (printer.format() == OutputFormat::human) {
            printer.error(errors.format(diagnostic));
            continue;
        }
        JsonObject record;
        record.text("error", diagnostic.message).text("file", file);
        if (diagnostic.line != 0) {
            record.number("line", diagnostic.line).number("column", diagnostic.column);
        }
        printer.record(record.line());
    }
    // The list can hold fewer diagnostics than were found. The rest are only counted, as "and 3
    // more", and JSON repeats the number in "omitted" so that no one has to parse the text.
    if (errors.omitted() != 0) {
        const std::string more = "and " + std::to_string(errors.omitted()) + " more";
        if (printer.format() == OutputFormat::human) {
            printer.error(more);
        } else {
            printer.record(JsonObject()
                               .text("error", more)
                               .text("file", file)
                               .number("omitted", errors.omitted())
                               .line());
        }
    }
}

// "Mode is Day, not Night": why a test failed, in the words of the rule.
std::string failureText(const CoreEngine::CEngineExplanation::FailedTest& failed) {
    // For a negated test the state equals what the rule rules out, so naming the literal as well
    // would say the same thing twice: "Mode is Night, which its rule excludes".
    const std::string name = displayText(failed.criterion);
    return failed.negated
               ? name + " is " + displayText(failed.state) + ", which its rule excludes"
               : name + " is " + displayText(failed.state) + ", not " + displayText(failed.literal);
}

std::string explanationJson(const CoreEngine::CEngineExplanation& explanation) {
    std::vector<std::string> domains;
    for (const auto& domain : explanation.domains) {
        std::vector<std::string> before;
        // When a domain applies, its last configuration is the one applied and those before it
        // were rejected: of 3 entries, 2 were tried in vain. When none applies, all 3 were. A
        // domain that applies must therefore have at least one configuration, or the unsigned
        // subtraction would wrap and back() would have nothing to return.
        const std::size_t tried = domain.configurations.size() - (domain.applies ? 1 : 0);
        for (std::size_t i = 0; i < tried; ++i) {
            const auto& configuration = domain.configurations[i];
            JsonObject record;
            record.text("configuration", configuration.name)
                .number("line", configuration.line)
                .raw("rule", jsonOptional(configuration.rule));
            if (configuration.failed) {
                const auto& failed = *configuration.failed;
                record.raw("failed", JsonObject()
                                         .text("criterion", failed.criterion)
                                         .text("value", failed.state)
                                         .text("literal", failed.literal)
                                         .boolean("negated", failed.negated)
                                         .text("text", failureText(failed))
                                         .str());
            } else {
                // No single failed test is known for this configuration. The prose form words the
                // same case as a rule that never holds.
                record.raw("failed", "null");
            }
            before.push_back(record.str());
        }
        JsonObject record;
        record.text("name", domain.name);
        if (domain.applies) {
            const auto& applied = domain.configurations.back();
            record.text("configuration", applied.name)
                .number("line", applied.line)
                .raw("rule", jsonOptional(applied.rule));
        } else {
            // The members stay present as null when nothing applies, so a reader finds the same
            // keys in every domain.
            record.raw("configuration", "null").raw("line", "null").raw("rule", "null");
        }
        domains.push_back(record.raw("before", jsonArray(before)).str());
    }
    // The single outer key names the kind of record, as "state", "check" and "list" do elsewhere,
    // so a program reading the mixed stream can tell them apart.
    return JsonObject()
        .raw("explain", JsonObject().raw("domains", jsonArray(domains)).str())
        .line();
}

// The literals of one criterion for --list with declarations: declared ones numbered and
// marked when untested, then those the rules test that the declaration lacks.
struct ListedCriterion {
    std::string name;
    // At least one of the two flags is set. An entry that is not declared has its literals in
    // `undeclared` alone; `literals` and `untested` are then empty.
    bool declared = false;
    bool tested = false;
    std::vector<std::string> literals;    // declared, in order: index = position
    std::vector<std::string> untested;    // declared, tested by no rule
    std::vector<std::string> undeclared;  // tested, not declared
};

// Declared criteria come first, in the order of their declaration, then those that only the rules
// name. If Mode is declared as Day, Night and the rules test Night and Dusk, its entry has the
// literals Day and Night, Day as untested and Dusk as undeclared.
std::vector<ListedCriterion> listedCriteria(const CoreEngine::CConfigurationSummary& summary,
                                            const std::vector<CriterionOption>& declared) {
    std::vector<ListedCriterion> listed;
    // Returns a pointer into `summary`, or null when no rule tests the criterion; nothing is
    // copied.
    const auto testedOf = [&summary](std::string_view name) {
        const auto found = std::ranges::find(summary.criteria, name,
                                             &CoreEngine::CConfigurationSummary::Criterion::name);
        return found == summary.criteria.end() ? nullptr : &*found;
    };
    const auto contains = [](const std::vector<std::string>& items, std::string_view item) {
        return std::ranges::find(items, item) != items.end();
    };
    for (const CriterionOption& criterion : declared) {
        ListedCriterion& entry = listed.emplace_back();
        entry.name = criterion.name;
        entry.declared = true;
        entry.literals = criterion.literals;
        const auto* tested = testedOf(criterion.name);
        entry.tested = tested != nullptr;
        for (const std::string& literal : criterion.literals) {
            // For a criterion that no rule tests, every literal ends up here.
            // listedCriterionLine() then marks the criterion once instead of each literal.
            if (tested == nullptr || !contains(tested->literals, literal)) {
                entry.untested.push_back(literal);
            }
        }
        if (tested != nullptr) {
            for (const std::string& literal : tested->literals) {
                if (!contains(criterion.literals, literal)) {
                    entry.undeclared.push_back(literal);
                }
            }
        }
    }
    for (const auto& tested : summary.criteria) {
        if (std::ranges::none_of(declared, [&tested](const CriterionOption& criterion) {
                return criterion.name == tested.name;
            })) {
            // The tested literals go to the last field, not to `literals`: an index there is a
            // declared position, and without a declaration there is none.
            listed.push_back({tested.name, false, true, {}, {}, tested.literals});
        }
    }
    return listed;
}

// For the example of Mode above, the line reads: Criterion 'Mode': 0 'Day' (untested), 1 'Night',
// 'Dusk' (undeclared). Only declared literals carry a number.
std::string listedCriterionLine(const ListedCriterion& criterion) {
    std::string line = "Criterion " + quoted(criterion.name);
    if (!criterion.declared) {
        line += " (undeclared)";
    } else if (!criterion.tested) {
        line += " (untested)";
    }
    line += ":";
    for (std::size_t i = 0; i < criterion.literals.size(); ++i) {
        line += (i == 0 ? " " : ", ") + std::to_string(i) + " " + quoted(criterion.literals[i]);
        if (criterion.tested && std::ranges::find(criterion.untested, criterion.literals[i]) !=
                                    criterion.untested.end()) {
            line += " (untested)";
        }
    }
    // Of a criterion that nobody declared, every literal is: the criterion's mark says so.
    for (std::size_t i = 0; i < criterion.undeclared.size(); ++i) {
        // The first undeclared literal follows the colon directly only when no declared one was
        // printed before it; otherwise it continues that list with a comma.
        line += (i == 0 && criterion.literals.empty() ? " " : ", ") +
                quoted(criterion.undeclared[i]) + (criterion.declared ? " (undeclared)" : "");
    }
    return line + "\n";
}

}  // namespace

// Makes one spec for each option and keeps the order of the literals, since a literal's position
// is the number that --list prints for it.
std::vector<CoreEngine::CCriterionSpec> criterionSpecs(
    const std::vector<CriterionOption>& criteria) {
    std::vector<CoreEngine::CCriterionSpec> specs;
    specs.reserve(criteria.size());
    for (const CriterionOption& criterion : criteria) {
        specs.push_back(CoreEngine::CCriterionSpec{criterion.name, criterion.literals, false});
    }
    return specs;
}

std::string stateRecord(OutputFormat format, const CoreEngine::CEngineState& state) {
    if (format == OutputFormat::json) {
        std::vector<std::string> criteria;
        for (const auto& criterion : state.criteria) {
            // The decimal text of the state is a JSON number as it stands, so raw() takes it
            // unquoted; number() is made for a std::size_t.
            criteria.push_back(JsonObject()
                                   .text("name", criterion.name)
                                   .text("value", criterion.value)
                                   .raw("state", std::to_string(criterion.state))
                                   .str());
        }
        std::vector<std::string> domains;
        for (const auto& domain : state.domains) {
            std::vector<std::string> parameters;
            for (const auto& parameter : domain.parameters) {
                parameters.push_back(JsonObject()
                                         .text("name", parameter.name)
                                         .raw("value", jsonOptional(parameter.value))
                                         .str());
            }
            // "configuration" and "noneApplies" are both needed: a domain in which nothing applies
            // any more keeps its earlier configuration, and the name alone would look as if it
            // still applied.
            domains.push_back(JsonObject()
                                  .text("name", domain.name)
                                  .raw("configuration", jsonOptional(domain.configuration))
                                  .boolean("noneApplies", domain.noneApplies)
                                  .raw("parameters", jsonArray(parameters))
                                  .str());
        }
        const std::string body = JsonObject()
                                     .raw("criteria", jsonArray(criteria))
                                     .raw("domains", jsonArray(domains))
                                     .str();
        return JsonObject().raw("state", body).line();
    }

    std::vector<std::string> lines;
    for (const auto& criterion : state.criteria) {
        lines.push_back("Criterion " + quoted(criterion.name) + " is " +
                        displayText(criterion.value));
    }
    for (const auto& domain : state.domains) {
        std::string line = "Domain " + quoted(domain.name) + ": ";
        // The missing configuration must be tested first, because both other branches dereference
        // it. A domain that never had one thus reads "no configuration applied", whatever
        // noneApplies says.
        if (!domain.configuration) {
            line += "no configuration applied";
        } else if (domain.noneApplies) {
            line += "no configuration applies; keeps " + quoted(*domain.configuration);
        } else {
            line += "configuration " + quoted(*domain.configuration);
        }
        lines.push_back(std::move(line));
        for (const auto& parameter : domain.parameters) {
            lines.push_back(
                "Parameter " + quoted(parameter.name) +
                (parameter.value ? " is " + quoted(*parameter.value) : std::string(" is not set")));
        }
    }
    // markedLines() returns nothing at all for an empty list, so this line makes sure that a query
    // gets a visible answer.
    if (lines.empty()) {
        lines.emplace_back("no criterion and no domain");
    }
    return markedLines("[state] ", lines);
}

// Errors are written first and the verdict last. JSON gets a closing "check" record in either
// case; prose gets one only for a valid file, as the error lines already speak for an invalid one.
// The result becomes success or failure in the exit status.
bool reportCheck(Printer& printer, std::string_view file,
                 const CoreEngine::CConfigurationCheck& check) {
    reportErrors(printer, file, check);
    const std::size_t domains = check.summary.domains.size();
    const std::size_t configurations = check.summary.configurationCount();
    if (printer.format() == OutputFormat::json) {
        JsonObject body;
        body.text("file", file).boolean("valid", check.valid());
        if (check.valid()) {
            body.number("domains", domains).number("configurations", configurations);
        } else {
            // The total is given here, which the number of error records before it can fall short
            // of when some were omitted.
            body.number("errors", check.errors.total());
        }
        printer.record(JsonObject().raw("check", body.str()).line());
    } else if (check.valid()) {
        // Reads, for example, "FILE: OK (2 domains, 1 configuration)".
        printer.record(displayText(file) + ": OK (" + counted(domains, "domain") + ", " +
                       counted(configurations, "configuration") + ")\n");
    }
    return check.valid();
}

// Prose names the outcome of a domain first and the rejected configurations under it, while the
// JSON form lists them in "before". Both split the list in the same way: the last entry is the
// applied one if the domain applies.
std::string explanationRecord(OutputFormat format,
                              const CoreEngine::CEngineExplanation& explanation) {
    if (format == OutputFormat::json) {
        return explanationJson(explanation);
    }
    std::vector<std::string> lines;
    for (const auto& domain : explanation.domains) {
        std::string line = "Domain " + quoted(domain.name) + ": ";
        if (!domain.applies) {
            line += "no configuration applies";
        } else {
            const auto& applied = domain.configurations.back();
            line += "configuration " + quoted(applied.name) + " (line " +
                    std::to_string(applied.line) + ") applies, " +
                    (applied.rule ? "by its rule " + displayText(*applied.rule)
                                  : std::string("having no rule"));
        }
        lines.push_back(std::move(line));
        const std::size_t tried = domain.configurations.size() - (domain.applies ? 1 : 0);
        for (std::size_t i = 0; i < tried; ++i) {
            const auto& configuration = domain.configurations[i];
            // A failed test gives a line such as "does not: Mode is Day, not Night". Without one,
            // value_or() keeps an absent rule from being dereferenced.
            lines.push_back("  " + quoted(configuration.name) + " (line " +
                            std::to_string(configuration.line) + ") does not: " +
                            (configuration.failed
                                 ? failureText(*configuration.failed)
                                 : "its rule " + displayText(configuration.rule.value_or("")) +
                                       " never holds"));
        }
    }
    if (lines.empty()) {
        lines.emplace_back("no domain");
    }
    return markedLines("[explain] ", lines);
}

// Returns true when it has reported that the file cannot be started without declarations, and the
// caller must then stop. Meant for a run with no declared criteria; it does not check that itself.
bool reportUndeclaredCriteria(Printer& printer, std::string_view file,
                              const CoreEngine::CConfigurationCheck& check) {
    // Errors in `check` are not printed on this path: the caller goes on to start the session with
    // the same file.
    if (check.summary.criteria.empty()) {
        return false;
    }
    // The errors of the file come before the hint, so that both can be put right in one go.
    reportErrors(printer, file, check);
    std::vector<std::string> names;
    for (const auto& criterion : check.summary.criteria) {
        names.push_back(displayText(criterion.name));
    }
    printer.error("no criterion is declared, but the rules test " + joinList(names) +
                  ": declare them with -c Name=L1,L2,... or --criteria FILE (tamsel --list " +
                  "shows what the rules test)");
    return true;
}

bool reportList(Printer& printer, std::string_view file,
                const CoreEngine::CConfigurationCheck& check,
                const std::vector<CriterionOption>& declared) {
    // An invalid file yields its errors and no list, not even a partial one.
    if (!check.valid()) {
        reportErrors(printer, file, check);
        return false;
    }
    const CoreEngine::CConfigurationSummary& summary = check.summary;
    const std::vector<ListedCriterion> listed = listedCriteria(summary, declared);
    if (printer.format() == OutputFormat::json) {
        std::vector<std::string> criteria;
        if (declared.empty()) {
            for (const auto& criterion : summary.criteria) {
                criteria.push_back(JsonObject()
                                       .text("name", criterion.name)
                                       .raw("literals", jsonArray(jsonStrings(criterion.literals)))
                                       .str());
            }
        } else {
            // "literals" holds only the declared ones, so that an index in the array is the
            // literal's number; those that only the rules name are kept apart in "undeclared".
            for (const ListedCriterion& criterion : listed) {
                criteria.push_back(
                    JsonObject()
                        .text("name", criterion.name)
                        .raw("literals", jsonArray(jsonStrings(criterion.literals)))
                        .boolean("declared", criterion.declared)
                        .boolean("tested", criterion.tested)
                        .raw("untested", jsonArray(jsonStrings(criterion.untested)))
                        .raw("undeclared", jsonArray(jsonStrings(criterion.undeclared)))
                        .str());
            }
        }
        std::vector<std::string> domains;
        for (const auto& domain : summary.domains) {
            domains.push_back(
                JsonObject()
                    .text("name", domain.name)
                    .number("line", domain.line)
                    .raw("configurations", jsonArray(jsonStrings(domain.configurations)))
                    .str());
        }
        // "numbered" tells a program whether the array positions of the literals mean anything:
        // without declarations they only follow the order of first use.
        const std::string body = JsonObject()
                                     .text("file", file)
                                     .boolean("numbered", !declared.empty())
                                     .raw("criteria", jsonArray(criteria))
                                     .raw("domains", jsonArray(domains))
                                     .str();
        printer.record(JsonObject().raw("list", body).line());
        return true;
    }
    // The prose is gathered into one string, so the whole list goes out as a single record with
    // one flush.
    std::string out;
    if (declared.empty()) {
        for (const auto& criterion : summary.criteria) {
            out += "Criterion " + quoted(criterion.name) + ": " + quotedList(criterion.literals) +
                   "\n";
        }
    } else {
        for (const ListedCriterion& criterion : listed) {
            out += listedCriterionLine(criterion);
        }
    }
    for (const auto& domain : summary.domains) {
        out += "Domain " + quoted(domain.name) + "\n";
        for (const std::string& configuration : domain.configurations) {
            out += "    Configuration " + quoted(configuration) + "\n";
        }
    }
    // The note is left out when the rules test no criterion, since there are then no literals
    // whose order could be mistaken for their numbering.
    if (declared.empty() && !summary.criteria.empty()) {
        out +=
            "(literals in order of first use by a rule, not numbered: declare the criteria "
            "with -c or --criteria to list them with their indices)\n";
    }
    printer.record(out);
    return true;
}

}  // namespace TamselFacade::Tool
