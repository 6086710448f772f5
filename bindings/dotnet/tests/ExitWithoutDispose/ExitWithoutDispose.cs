// Leaves two managers undisposed at exit, one still referenced and one not, with a logger
// that throws: Mono finalizes both while the process ends (its console already closed for
// some), and the process must end normally. ctest checks its exit status.
//
//     mono ExitWithoutDispose.exe CONFIGURATION_FILE
using System;
using System.Collections.Generic;
using Tamsel;

internal sealed class ThrowingLogger : ILogger
{
    internal bool Throw;

    public void Log(bool isWarning, string text)
    {
        if (Throw)
        {
            throw new InvalidOperationException("the logger refuses at exit");
        }
    }
}

internal static class ExitWithoutDispose
{
    private static ParameterManager? sKept;

    private static CriterionDescription Criterion(string name, params string[] literals)
    {
        var criterion = new CriterionDescription(name, 0);
        foreach (string literal in literals)
        {
            criterion.AddValue(literal);
        }
        return criterion;
    }

    private static int Main(string[] arguments)
    {
        var criteria = new List<CriterionDescription>
        {
            Criterion("Mode", "Day", "Night"),
            Criterion("Output", "Speaker", "Headset"),
            Criterion("Call", "Idle", "Ringing", "Active"),
        };
        var logger = new ThrowingLogger();
        sKept = new ParameterManager(arguments[0], criteria, logger);
        new ParameterManager(arguments[0], criteria, logger).SetCriterionValue("Mode", 1);
        sKept!.SetCriterionValue("Output", 1);
        logger.Throw = true;
        Console.WriteLine("leaving two managers to the finalizer");
        return 0;
    }
}
