// What the .NET binding costs its host: SetCriterionValue through Tamsel.dll against its
// floor in the same process, and the logger's round trip against a bare callback's.
//
//     dotnet TamselBenchmark.dll [--rounds N] [--smoke]    (.NET)
//     mono TamselBenchmark.exe [--rounds N] [--smoke]      (Mono)
//
// Every case runs as a batch of calls timed by a Stopwatch; after a warm-up, each of the
// rounds runs every case once, in a shuffled order, so that a slow spell of the machine
// spreads over both sides of a comparison. Figures are medians over the rounds, ratios
// ratios of medians. Bytes allocated per call come from
// GC.GetAllocatedBytesForCurrentThread around each batch.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using Tamsel;

internal static unsafe class Benchmark
{
    [DllImport("tamsel_dotnet_floor", CallingConvention = CallingConvention.Cdecl)]
    private static extern void tamsel_floor_empty();

    [DllImport("tamsel_dotnet_floor", CallingConvention = CallingConvention.Cdecl)]
    private static extern ulong tamsel_floor_call_logger(IntPtr function, IntPtr context, char* text,
                                                         UIntPtr length, ulong iterations);

    [DllImport("tamsel_dotnet_quiet", CallingConvention = CallingConvention.Cdecl)]
    private static extern void tamsel_bench_set_lines_per_apply(UIntPtr lines);

    [DllImport("tamsel_dotnet_quiet", CallingConvention = CallingConvention.Cdecl)]
    private static extern IntPtr tamsel_bench_facade_create(int withLogger);

    [DllImport("tamsel_dotnet_quiet", CallingConvention = CallingConvention.Cdecl)]
    private static extern int tamsel_bench_facade_run(IntPtr manager, ulong iterations);

    [DllImport("tamsel_dotnet_quiet", CallingConvention = CallingConvention.Cdecl)]
    private static extern void tamsel_bench_facade_destroy(IntPtr manager);

    [DllImport("tamsel_dotnet_quiet", CallingConvention = CallingConvention.Cdecl)]
    private static extern int tamsel_bench_c_run(IntPtr manager, ulong iterations);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    private delegate int LogFunction(IntPtr context, int isWarning, char* text, UIntPtr length);

    // The bare callbacks: static, as the binding's own, so that they live as long as the program.
    private static readonly LogFunction Bare = (context, isWarning, text, length) => 0;
    private static readonly LogFunction BareWithString = (context, isWarning, text, length) =>
    {
        GC.KeepAlive(new string(text, 0, (int)length));
        return 0;
    };

    // The quiet core's line, 47 code units, as the entry of the callback cases.
    private const string Line = "Domain 'Audio': applied configuration 'Speaker'";

    /// <summary>Takes each entry's length and keeps nothing, as the C++ floor's logger.</summary>
    private sealed class SizeOnlyLogger : ILogger
    {
        internal long Units;

        public void Log(bool isWarning, string text)
        {
            Units += text.Length;
        }
    }

    private sealed class Case
    {
        internal string Name;
        internal Action<ulong> Run;
        internal readonly List<double> Nanoseconds = new List<double>();
        internal readonly List<double> Bytes = new List<double>();

        internal double Median
        {
            get { return MedianOf(Nanoseconds); }
        }

        internal double BytesPerCall
        {
            get { return MedianOf(Bytes); }
        }
    }

    private static double MedianOf(List<double> values)
    {
        var sorted = values.OrderBy(value => value).ToList();
        int middle = sorted.Count / 2;
        return sorted.Count % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    private static void Measure(Case c, ulong iterations)
    {
        long bytes = GC.GetAllocatedBytesForCurrentThread();
        var watch = Stopwatch.StartNew();
        c.Run(iterations);
        watch.Stop();
        bytes = GC.GetAllocatedBytesForCurrentThread() - bytes;
        c.Nanoseconds.Add(watch.Elapsed.TotalMilliseconds * 1e6 / iterations);
        c.Bytes.Add((double)bytes / iterations);
    }

    private static List<CriterionDescription> QuietCriteria()
    {
        var names = new[] { "ScreenBrightness", "OutputDeviceType", "MicrophoneMuting", "HeadsetConnected",
                            "SixteenCharName_", "SpeakerProtected", "AmbientLightMode", "BluetoothProfile" };
        return names.Select(name =>
        {
            var criterion = new CriterionDescription(name, 0);
            criterion.AddValue("Off");
            criterion.AddValue("On");
            return criterion;
        }).ToList();
    }

    private static int Main(string[] arguments)
    {
        int rounds = 10;
        bool smoke = arguments.Contains("--smoke");
        int at = Array.IndexOf(arguments, "--rounds");
        if (at >= 0)
        {
            rounds = int.Parse(arguments[at + 1]);
        }
        ulong iterations = smoke ? 100UL : 200000UL;
        if (smoke)
        {
            rounds = 1;
        }

        // Managers without a logger, then with one and 3 lines per apply (one entry per call).
        tamsel_bench_set_lines_per_apply(UIntPtr.Zero);
        IntPtr cppQuiet = tamsel_bench_facade_create(0);
        var csQuiet = new ParameterManager("quiet", QuietCriteria());
        tamsel_bench_set_lines_per_apply((UIntPtr)3);
        IntPtr cppLines = tamsel_bench_facade_create(1);
        var logger = new SizeOnlyLogger();
        var csLines = new ParameterManager("quiet", QuietCriteria(), logger);
        if (cppQuiet == IntPtr.Zero || cppLines == IntPtr.Zero)
        {
            Console.Error.WriteLine("TamselBenchmark: the C++ manager could not be made");
            return 1;
        }

        // The C# manager's own native manager, driven from C++ without the binding.
        IntPtr csQuietNative = csQuiet.Handle.DangerousGetHandle();
        IntPtr csLinesNative = csLines.Handle.DangerousGetHandle();
        IntPtr bare = Marshal.GetFunctionPointerForDelegate(Bare);
        IntPtr bareWithString = Marshal.GetFunctionPointerForDelegate(BareWithString);
        GCHandle context = GCHandle.Alloc(new SizeOnlyLogger());
        IntPtr bindingContext = GCHandle.ToIntPtr(context);

        var cases = new List<Case>
        {
            new Case { Name = "P/Invoke of an empty C function", Run = n =>
            {
                for (ulong i = 0; i < n; ++i)
                {
                    tamsel_floor_empty();
                }
            } },
            new Case { Name = "C++ facade, no logger", Run = n => tamsel_bench_facade_run(cppQuiet, n) },
            new Case { Name = "C interface from C++, no logger", Run = n => tamsel_bench_c_run(csQuietNative, n) },
            new Case { Name = "tamsel_manager_set through P/Invoke, no logger", Run = n => CallDirectly(csQuietNative, n) },
            new Case { Name = "C#, no logger", Run = n =>
            {
                for (ulong i = 0; i < n; ++i)
                {
                    csQuiet.SetCriterionValue("SixteenCharName_", 1);
                }
            } },
            new Case { Name = "C++ facade, logger, 3 lines", Run = n => tamsel_bench_facade_run(cppLines, n) },
            new Case { Name = "C interface from C++, the binding's logger, 3 lines", Run = n => tamsel_bench_c_run(csLinesNative, n) },
            new Case { Name = "C#, logger, 3 lines", Run = n =>
            {
                for (ulong i = 0; i < n; ++i)
                {
                    csLines.SetCriterionValue("SixteenCharName_", 1);
                }
            } },
            new Case { Name = "bare callback", Run = n =>
            {
                fixed (char* text = Line)
                {
                    tamsel_floor_call_logger(bare, IntPtr.Zero, text, (UIntPtr)Line.Length, n);
                }
            } },
            new Case { Name = "bare callback making the string", Run = n =>
            {
                fixed (char* text = Line)
                {
                    tamsel_floor_call_logger(bareWithString, IntPtr.Zero, text, (UIntPtr)Line.Length, n);
                }
            } },
            new Case { Name = "binding's logger callback", Run = n =>
            {
                fixed (char* text = Line)
                {
                    tamsel_floor_call_logger(LoggerCallback.Pointer, bindingContext, text, (UIntPtr)Line.Length, n);
                }
            } },
            new Case { Name = "GCHandle.FromIntPtr(context).Target, in C#", Run = n =>
            {
                object target = null;
                for (ulong i = 0; i < n; ++i)
                {
                    target = GCHandle.FromIntPtr(bindingContext).Target;
                }
                GC.KeepAlive(target);
            } },
        };

        foreach (Case c in cases)
        {
            Measure(c, iterations);  // warm-up: the JIT, the caches, the managers' buffers
            c.Nanoseconds.Clear();
            c.Bytes.Clear();
        }
        var random = new Random(16);
        for (int round = 0; round < rounds; ++round)
        {
            foreach (Case c in cases.OrderBy(c => random.Next()).ToList())
            {
                Measure(c, iterations);
            }
        }

        csQuiet.Dispose();
        csLines.Dispose();
        tamsel_bench_facade_destroy(cppQuiet);
        tamsel_bench_facade_destroy(cppLines);
        context.Free();

        Func<string, Case> find = name => cases.First(c => c.Name == name);
        string mode = Environment.GetEnvironmentVariable("MONO_THREADS_SUSPEND");
        bool onMono = Type.GetType("Mono.Runtime") != null;
        Console.WriteLine(RuntimeInformation.FrameworkDescription
                          + (onMono ? ", suspend mode " + (string.IsNullOrEmpty(mode) ? "hybrid (the default)" : mode) : "")
                          + "; " + rounds + " rounds of " + iterations + " calls per case, medians");
        Console.WriteLine();
        Console.WriteLine("| path | C# | floor | C# / floor | target | C# bytes allocated per call | met |");
        Console.WriteLine("|---|---:|---:|---:|---|---:|---|");
        Row("`SetCriterionValue`, no logger: C# against an empty P/Invoke + the C++ facade's call",
            find("C#, no logger"), new[] { find("P/Invoke of an empty C function"), find("C++ facade, no logger") }, 1.3);
        Row("`SetCriterionValue`, logger, 3 lines: C# against an empty P/Invoke + the C++ facade's call",
            find("C#, logger, 3 lines"),
            new[] { find("P/Invoke of an empty C function"), find("C++ facade, logger, 3 lines") }, 1.6);
        Row("logger round trip (a 47-unit entry): the binding's callback against a bare callback",
            find("binding's logger callback"), new[] { find("bare callback") }, 1.3);
        Console.WriteLine();
        Console.WriteLine("| case | median per call | bytes allocated per call |");
        Console.WriteLine("|---|---:|---:|");
        foreach (Case c in cases)
        {
            Console.WriteLine("| " + c.Name + " | " + Format(c.Median) + " | " + c.BytesPerCall.ToString("0.##") + " |");
        }
        Console.WriteLine();
        int literals = smoke ? 1024 : 65536;
        Console.WriteLine("`CriterionDescription.AddValue`, " + literals + " distinct literals into one criterion: "
                          + AddValueMilliseconds(literals, rounds).ToString("0.0") + " ms");
        int many = smoke ? 100 : 10000;
        Console.WriteLine("8 criteria of 2 literals described, a manager made from them and disposed: "
                          + Format(CreateNanoseconds(8, smoke ? 10 : 2000, rounds)));
        Console.WriteLine(many + " criteria of 2 literals described, a manager made from them and disposed: "
                          + (CreateNanoseconds(many, 1, rounds) / 1e6).ToString("0.00") + " ms");
        return 0;
    }

    /// <summary>Nanoseconds to describe <paramref name="count"/> criteria of two literals
    /// each and make a manager of them (no logger, the quiet core) and dispose it, the
    /// median over <paramref name="rounds"/> of batches of <paramref name="batch"/>.</summary>
    private static double CreateNanoseconds(int count, int batch, int rounds)
    {
        string[] names = Enumerable.Range(0, count).Select(i => "Criterion" + i).ToArray();
        var times = new List<double>();
        for (int round = 0; round <= rounds; ++round)  // the first one warms up
        {
            var watch = Stopwatch.StartNew();
            for (int i = 0; i < batch; ++i)
            {
                var criteria = new List<CriterionDescription>(count);
                foreach (string name in names)
                {
                    var criterion = new CriterionDescription(name, 0);
                    criterion.AddValue("Off");
                    criterion.AddValue("On");
                    criteria.Add(criterion);
                }
                new ParameterManager("quiet", criteria).Dispose();
            }
            watch.Stop();
            if (round > 0)
            {
                times.Add(watch.Elapsed.TotalMilliseconds * 1e6 / batch);
            }
        }
        return MedianOf(times);
    }

    // The binding's import called as the binding calls it, without the binding's own work.
    private static void CallDirectly(IntPtr manager, ulong iterations)
    {
        const string name = "SixteenCharName_";
        for (ulong i = 0; i < iterations; ++i)
        {
            fixed (char* text = name)
            {
                NativeMethods.tamsel_manager_set(manager, text, (UIntPtr)name.Length, 1);
            }
        }
    }

    private static void Row(string path, Case ours, Case[] floor, double target)
    {
        double floorNs = floor.Sum(c => c.Median);
        double ratio = ours.Median / floorNs;
        Console.WriteLine("| " + path + " | " + Format(ours.Median) + " | " + Format(floorNs) + " | "
                          + ratio.ToString("0.00") + "x | at most " + target.ToString("0.0") + "x | "
                          + ours.BytesPerCall.ToString("0.##") + " | " + (ratio <= target ? "yes" : "**no**") + " |");
    }

    /// <summary>Milliseconds to describe one criterion of <paramref name="count"/> distinct
    /// literals, the median of <paramref name="rounds"/>.</summary>
    private static double AddValueMilliseconds(int count, int rounds)
    {
        string[] literals = Enumerable.Range(0, count).Select(i => "Literal" + i).ToArray();
        var times = new List<double>();
        for (int round = 0; round <= rounds; ++round)  // the first one warms up
        {
            var watch = Stopwatch.StartNew();
            var criterion = new CriterionDescription("Many", 0);
            foreach (string literal in literals)
            {
                criterion.AddValue(literal);
            }
            watch.Stop();
            if (round > 0)
            {
                times.Add(watch.Elapsed.TotalMilliseconds);
            }
        }
        return MedianOf(times);
    }

    private static string Format(double nanoseconds)
    {
        return nanoseconds.ToString(nanoseconds < 100 ? "0.0" : "0") + " ns";
    }
}
