/*
 * Turns results that the core engine has already produced (its state, or the outcome of a
 * configuration check) into output text, and decides nothing about them itself. Each report reads
 * the output format and takes either a JSON path, which encodes the innermost values first and
 * nests them outward, or a human path, which joins lines of text. The state report is returned as
 * a string for the caller to print, while the check and list reports write to the printer and
 * return whether the file was valid. Both of these send their errors through one shared helper, so
 * a bad file reads the same either way.
 */
#include "tools/tamsel/Reports.h"

#include <cstddef>

#include "tools/tamsel/Json.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// Lines under a mark, as formatEntry lays out a gathered log entry.
std::string markedLines(std::string_view mark, const std::vector<std::string>& lines) {
    // The mark stands on the first line alone and later lines get as many spaces, so with "[state]
    // " they start at column 8. No lines give an empty string, without the mark. An item must not
    // hold a line feed, or its remainder would lose the indent.
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            out += mark;
        } else {
            out.append(mark.size(), ' ');
        }
        out += lines[i];
        out += '\n';
    }
    return out;
}

// The result is finished JSON, so it goes into an object with raw(), not text(). An empty string
// and an absent value stay distinct: the first is a JSON string, the second is null.
std::string jsonOptional(const std::optional<std::string>& value) {
    return value ? jsonString(std::string_view(*value)) : std::string("null");
}

// Encodes each element but not the brackets: jsonArray() adds those, and it takes encoded items
// whether they are strings or objects.
std::vector<std::string> jsonStrings(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const std::string& value : values) {
        out.push_back(jsonString(std::string_view(value)));
    }
    return out;
}

// Only 1 takes the singular: "0 domains", "1 domain", "2 domains". The plural is a bare "s", so
// the noun must form it that way.
std::string counted(std::size_t count, std::string_view singular) {
    return std::to_string(count) + " " + std::string(singular) + (count == 1 ? "" : "s");
}

// Quotes each item before joining, so Day and Night give 'Day', 'Night' and a comma inside a
// literal can't be taken for a separator. An empty list gives an empty string.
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
    if (errors.omitted() != 0) {
        const std::string more = "and " + std::to_string(errors.omitted()) + " more";
        if (printer.format() == OutputFormat::human) {
            printer.error(more);
        } else {
            // The count is also given as a number, so that a JSON reader need not parse it out of
            // the text.
            printer.record(JsonObject()
                               .text("error", more)
                               .text("file", file)
                               .number("omitted", errors.omitted())
                               .line());
        }
    }
}

}  // namespace

// The literals keep their order, which matters because a literal's position is its value. An
// option's initial value is not passed on.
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
            // str() closes an object that will be nested in another; line() is kept for the
            // outermost one, which is the record itself.
            criteria.push_back(JsonObject()
                                   .text("name", criterion.name)
                                   .text("value", criterion.value)
                                   .raw("state", std::to_string(criterion.state))
                                   .str());
        }
        std::vector<std::string> domains;
        for (const auto& domain : state.domains) {
            // Made anew for each domain, so that one domain's parameters don't run on into the
            // next.
            std::vector<std::string> parameters;
            for (const auto& parameter : domain.parameters) {
                parameters.push_back(JsonObject()
                                         .text("name", parameter.name)
                                         .raw("value", jsonOptional(parameter.value))
                                         .str());
            }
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
        // The value stands without quotes but still passes through displayText(), so a control
        // character in it can't break the line.
        lines.push_back("Criterion " + quoted(criterion.name) + " is " +
                        displayText(criterion.value));
    }
    for (const auto& domain : state.domains) {
        std::string line = "Domain " + quoted(domain.name) + ": ";
        // The missing configuration must be tested first, since both other branches dereference
        // it. A domain that holds 'Day' while no rule matches reads "no configuration applies;
        // keeps 'Day'".
        if (!domain.configuration) {
            line += "no configuration applied";
        } else if (domain.noneApplies) {
            line += "no configuration applies; keeps " + quoted(*domain.configuration);
        } else {
            line += "configuration " + quoted(*domain.configuration);
        }
        lines.push_back(std::move(line));
        // Parameter lines carry no domain name: their place right after the domain's line is all
        // that ties them to it.
        for (const auto& parameter : domain.parameters) {
            lines.push_back(
                "Parameter " + quoted(parameter.name) +
                (parameter.value ? " is " + quoted(*parameter.value) : std::string(" is not set")));
        }
    }
    // Without this line an engine with nothing to show would yield an empty record, as
    // markedLines() adds no mark to an empty list.
    if (lines.empty()) {
        lines.emplace_back("no criterion and no domain");
    }
    return markedLines("[state] ", lines);
}

bool reportCheck(Printer& printer, std::string_view file,
                 const CoreEngine::CConfigurationCheck& check) {
    // Runs before the summary so that in JSON the "check" record comes last and can serve as the
    // end of the report.
    reportErrors(printer, file, check);
    const std::size_t domains = check.summary.domains.size();
    const std::size_t configurations = check.summary.configurationCount();
    if (printer.format() == OutputFormat::json) {
        JsonObject body;
        body.text("file", file).boolean("valid", check.valid());
        // The keys depend on the verdict: a valid file gives its domain and configuration counts,
        // an invalid one its error total.
        if (check.valid()) {
            body.number("domains", domains).number("configurations", configurations);
        } else {
            body.number("errors", check.errors.total());
        }
        // In human format an invalid file gets no closing line, as its errors are the whole
        // report. A valid one reads, for example, "FILE: OK (1 domain, 3 configurations)".
        printer.record(JsonObject().raw("check", body.str()).line());
    } else if (check.valid()) {
        printer.record(displayText(file) + ": OK (" + counted(domains, "domain") + ", " +
                       counted(configurations, "configuration") + ")\n");
    }
    return check.valid();
}

bool reportList(Printer& printer, std::string_view file,
                const CoreEngine::CConfigurationCheck& check) {
    // An invalid file ends here without a "list" record, even in JSON, so callers must go by the
    // return value.
    if (!check.valid()) {
        reportErrors(printer, file, check);
        return false;
    }
    const CoreEngine::CConfigurationSummary& summary = check.summary;
    if (printer.format() == OutputFormat::json) {
        std::vector<std::string> criteria;
        for (const auto& criterion : summary.criteria) {
            criteria.push_back(JsonObject()
                                   .text("name", criterion.name)
                                   .raw("literals", jsonArray(jsonStrings(criterion.literals)))
                                   .str());
        }
        std::vector<std::string> domains;
        for (const auto& domain : summary.domains) {
            // The domain's line number appears only in JSON; the human list leaves it out.
            domains.push_back(
                JsonObject()
                    .text("name", domain.name)
                    .number("line", domain.line)
                    .raw("configurations", jsonArray(jsonStrings(domain.configurations)))
                    .str());
        }
        const std::string body = JsonObject()
                                     .text("file", file)
                                     .raw("criteria", jsonArray(criteria))
                                     .raw("domains", jsonArray(domains))
                                     .str();
        printer.record(JsonObject().raw("list", body).line());
        return true;
    }
    // The whole list is gathered and printed as one record, with configurations indented by four
    // spaces under their domain.
    std::string out;
    for (const auto& criterion : summary.criteria) {
        out += "Criterion " + quoted(criterion.name) + ": " + quotedList(criterion.literals) + "\n";
    }
    for (const auto& domain : summary.domains) {
        out += "Domain " + quoted(domain.name) + "\n";
        for (const std::string& configuration : domain.configurations) {
            out += "    Configuration " + quoted(configuration) + "\n";
        }
    }
    printer.record(out);
    return true;
}

}  // namespace TamselFacade::Tool
