#pragma once

/// @file
/// The inspection interface of the bundled core engine, for tools that check and show what
/// the engine does (the tamsel command). It belongs to the engine's own target
/// (TamselFacade_CoreEngine), not to the facade, whose API it leaves unchanged; a program
/// that uses it links that target and sees only connectors of the bundled engine. What it
/// declares carries TAMSEL_CORE_API, so that a shared engine library exports it beside the
/// connector (and nothing else of the engine's).
///
/// - checkConfiguration(path, criteria): loads and checks a configuration file against the
///   given criteria, applying nothing; returns every problem (CDiagnostics: up to 50, each
///   "<path>:<line>:<column>: <message>", then "and N more"), or, for a valid file, what it
///   holds (CConfigurationSummary: domains with their configurations, and so their counts).
/// - readConfiguration(path): the same without criteria, taking the names in rules as they
///   stand: the criteria and literals that the file's rules use, and each domain with its
///   configurations, in file order.
/// - CEngineProbe: the current state of a running connector (CEngineState: every criterion's
///   value, every domain's applied configuration and its parameters' values), reached from
///   behind the facade by the thread that constructs the manager; and why each domain
///   applies what it does (CEngineExplanation: the configurations tried, each rule, and the
///   first test that failed).
/// - CNameChoices: the nearness that the engine's "did you mean" follows, for a tool that
///   suggests names the same way.
///
/// The problems are those that a connector's start reports, with the same text: start's
/// error text is CDiagnostics::text(), which the facade passes on as its error's message.

#include "core/engine/CConfigurationCheck.h"  // IWYU pragma: export
#include "core/engine/CCriterionSpec.h"       // IWYU pragma: export
#include "core/engine/CDiagnostics.h"         // IWYU pragma: export
#include "core/engine/CEngineExplanation.h"   // IWYU pragma: export
#include "core/engine/CEngineProbe.h"         // IWYU pragma: export
#include "core/engine/CEngineState.h"         // IWYU pragma: export
#include "core/engine/CNameChoices.h"         // IWYU pragma: export
