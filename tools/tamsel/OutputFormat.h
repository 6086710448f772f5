#pragma once

namespace TamselFacade::Tool {

/// How tamsel prints what it reports: prose for a person (the default), or JSON Lines, one
/// object per record, for a program at the other end of a pipe (--format=json).
enum class OutputFormat { human, json };

}  // namespace TamselFacade::Tool
