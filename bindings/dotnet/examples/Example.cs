// A .NET host of TamselFacade: the criteria of examples/audio/audio.conf, a logger of its
// own, two values set one by one and two as one update; disposing stops the engine.
//
//     dotnet run -- examples/audio/audio.conf   (from-feed.sh beside this file)
using System;
using System.Collections.Generic;
using Tamsel;

class ConsoleLogger : ILogger
{
    public void Log(bool isWarning, string text)
    {
        Console.WriteLine((isWarning ? "[warning] " : "[info] ") + text.Replace("\n", "\n       "));
    }
}

static class Example
{
    static CriterionDescription Criterion(string name, params string[] literals)
    {
        var criterion = new CriterionDescription(name, 0);  // starts at the first literal
        foreach (string literal in literals)
        {
            criterion.AddValue(literal);  // numbered 0, 1, 2 in this order
        }
        return criterion;
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length != 1)
        {
            Console.Error.WriteLine("usage: Example CONFIGURATION_FILE");
            return 2;
        }
        var criteria = new List<CriterionDescription>
        {
            Criterion("Mode", "Day", "Night"),
            Criterion("Output", "Speaker", "Headset"),
            Criterion("Call", "Idle", "Ringing", "Active"),
        };
        try
        {
            using (var manager = new ParameterManager(arguments[0], criteria, new ConsoleLogger()))
            {
                manager.SetCriterionValue("Mode", 1);  // Night
                manager.SetCriterionValue("Call", 1);  // Ringing
                manager.SetCriterionValues(new Dictionary<string, uint> { { "Output", 1 }, { "Call", 2 } });
            }
        }
        catch (TamselException error)  // the facade's own errors
        {
            Console.Error.WriteLine("example: " + error.Message);
            return 1;
        }
        catch (CoreException error)  // the core library's
        {
            Console.Error.WriteLine("example: " + error.Message);
            return 1;
        }
        return 0;
    }
}
