using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Xunit;

namespace Tamsel.Tests
{
    /// <summary>What the host's logger may do at the callback: throw, call back into the
    /// manager, dispose it, block; on the calling thread, on a thread of native code and on
    /// several threads at once.</summary>
    public class LoggerTests
    {
        [DllImport("tamsel_dotnet_test", CallingConvention = CallingConvention.Cdecl)]
        private static extern int tamsel_dotnet_set_on_native_thread(IntPtr manager, byte[] name, uint value,
                                                                     byte[] message, UIntPtr capacity);

        private const int StatusLogger = 2;

        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);

        [Fact]
        public void AnExceptionOnTheCallingThreadReachesTheCallerAsItself()
        {
            var logger = new RecordingLogger();
            var fault = new LoggerFault("refused");
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.OnLog = (warning, text) => { throw fault; };
                var caught = Assert.Throws<LoggerFault>(() => manager.SetCriterionValue("Mode", 1));
                Assert.Same(fault, caught);
                Assert.Contains("LoggerTests", caught.StackTrace);  // the logger's own frames are kept
                caught = Assert.Throws<LoggerFault>(
                    () => manager.SetCriterionValues(new Dictionary<string, uint> { { "Output", 1 } }));
                Assert.Same(fault, caught);

                // No lock was left taken, and the manager goes on.
                logger.OnLog = null;
                logger.Clear();
                manager.SetCriterionValue("Call", 1);
                Assert.Contains("Criterion 'Call' set to Ringing", string.Join("\n", logger.Texts));
            }
        }

        // An exception that cannot even say what it is.
        private sealed class UnreadableFault : Exception
        {
            public override string Message
            {
                get { throw new InvalidOperationException("no message today"); }
            }
        }

        [Fact]
        public void AnExceptionWhoseMessageThrowsReachesTheCallerAsItself()
        {
            var logger = new RecordingLogger();
            var fault = new UnreadableFault();
            using (var diagnostics = new DiagnosticsRecorder())
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.OnLog = (warning, text) => { throw fault; };
                Assert.Same(fault, Assert.Throws<UnreadableFault>(() => manager.SetCriterionValue("Mode", 1)));

                // On a native thread nobody receives it, and its report names it all the same.
                var message = new byte[256];
                int status = tamsel_dotnet_set_on_native_thread(manager.Handle.DangerousGetHandle(),
                                                                Encoding.UTF8.GetBytes("Mode\0"), 0,
                                                                message, (UIntPtr)message.Length);
                Assert.Equal(StatusLogger, status);
                Assert.Contains(diagnostics.Reports,
                                report => report.Contains("Tamsel.Tests.LoggerTests+UnreadableFault"));
                logger.OnLog = null;
            }
        }

        [Fact]
        public void AnExceptionDuringConstructionOrDisposeReachesTheCaller()
        {
            var fault = new LoggerFault("not now");
            var logger = new RecordingLogger { OnLog = (warning, text) => { throw fault; } };
            Assert.Same(fault, Assert.Throws<LoggerFault>(
                () => new ParameterManager(Audio.Configuration, Audio.Criteria(), logger)));

            logger.OnLog = null;
            var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger);
            logger.OnLog = (warning, text) => { throw fault; };
            Assert.Same(fault, Assert.Throws<LoggerFault>(() => manager.Dispose()));
            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Mode", 0));  // released all the same
            manager.Dispose();
        }

        [Fact]
        public void AnExceptionOnANativeThreadIsReportedAndRefused()
        {
            // The bundled engine logs on the thread that calls it, so a thread of native code
            // that calls the manager is where a C# logger runs without a C# caller, as on a
            // core library's own thread: the exception cannot reach anybody who called the
            // binding, so it is reported, and the native caller gets the logger's status.
            var logger = new RecordingLogger();
            using (var diagnostics = new DiagnosticsRecorder())
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                int callerThread = Thread.CurrentThread.ManagedThreadId;
                int loggerThread = 0;
                logger.OnLog = (warning, text) =>
                {
                    loggerThread = Thread.CurrentThread.ManagedThreadId;
                    throw new LoggerFault("Störung auf dem Kern");
                };
                var message = new byte[256];
                int status = tamsel_dotnet_set_on_native_thread(manager.Handle.DangerousGetHandle(), Encoding.UTF8.GetBytes("Mode\0"), 1,
                                                                message, (UIntPtr)message.Length);
                Assert.Equal(StatusLogger, status);
                Assert.Equal("Störung auf dem Kern", Encoding.UTF8.GetString(message).TrimEnd('\0'));
                Assert.NotEqual(callerThread, loggerThread);
                string report = diagnostics.Reports.Single();
                Assert.Contains("no caller receives it", report);
                Assert.Contains("Tamsel.Tests.LoggerFault: Störung auf dem Kern", report);

                // Nothing of it is left for the next call on this thread, which goes on.
                logger.OnLog = null;
                manager.SetCriterionValue("Mode", 0);
                Assert.Single(diagnostics.Reports);
            }
        }

        [Fact]
        public void TheLoggerMayCallTheManager()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.Clear();
                bool nested = false;
                logger.OnLog = (warning, text) =>
                {
                    if (text.StartsWith("Criterion 'Mode'", StringComparison.Ordinal) && !nested)
                    {
                        nested = true;
                        manager.SetCriterionValue("Output", 1);
                        // The nested call's own errors reach the logger as themselves.
                        Assert.Throws<TamselException>(() => manager.SetCriterionValue("Volume", 1));
                    }
                };
                manager.SetCriterionValue("Mode", 1);
                List<string> texts = logger.Texts;
                Assert.True(texts.Count == 2, string.Join("\n---\n", texts));
                Assert.StartsWith("Criterion 'Mode' set to Night", texts[0]);
                Assert.StartsWith("Criterion 'Output' set to Headset", texts[1]);
            }
        }

        [Fact]
        public void ANestedCallsLoggerExceptionStaysWithTheNestedCall()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                var inner = new LoggerFault("inner");
                Exception seenInside = null;
                logger.OnLog = (warning, text) =>
                {
                    if (text.StartsWith("Criterion 'Output'", StringComparison.Ordinal))
                    {
                        throw inner;
                    }
                    if (text.StartsWith("Criterion 'Mode'", StringComparison.Ordinal))
                    {
                        seenInside = Assert.Throws<LoggerFault>(() => manager.SetCriterionValue("Output", 1));
                    }
                };
                manager.SetCriterionValue("Mode", 1);  // the outer call succeeds
                Assert.Same(inner, seenInside);
                logger.OnLog = null;  // the refused entry is offered again with the next one
            }
        }

        [Fact]
        public void TheLoggerMayDisposeTheManager()
        {
            var logger = new RecordingLogger();
            var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger);
            logger.OnLog = (warning, text) =>
            {
                if (text.StartsWith("Criterion 'Mode'", StringComparison.Ordinal))
                {
                    manager.Dispose();  // released when SetCriterionValue returns
                }
            };
            manager.SetCriterionValue("Mode", 1);
            Assert.Equal("Stopped engine for '" + Audio.Configuration + "'", logger.Texts.Last());
            Assert.Equal("Object is disposed.",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Mode", 0)).Message);
            manager.Dispose();
        }

        [Fact]
        public void ALoggerThatBlocksHoldsOnlyItsOwnManager()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            using (var other = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                Exception sameManager = null;
                bool otherManagerWorked = false;
                logger.OnLog = (warning, text) =>
                {
                    logger.OnLog = null;
                    // While this logger blocks, another thread works with another manager,
                    // and an operation of this one is refused instead of waiting for ever.
                    var thread = new Thread(() =>
                    {
                        other.SetCriterionValue("Mode", 1);
                        otherManagerWorked = true;
                        try
                        {
                            manager.SetCriterionValue("Output", 1);
                        }
                        catch (Exception error)
                        {
                            sameManager = error;
                        }
                    });
                    thread.Start();
                    Assert.True(thread.Join(Patience), "the other thread finished");
                };
                manager.SetCriterionValue("Mode", 1);
                Assert.True(otherManagerWorked);
                Assert.IsType<TamselException>(sameManager);
                Assert.Equal("Another operation of this manager is inside the host's logger", sameManager.Message);
                manager.SetCriterionValue("Output", 1);
            }
        }

        [Fact]
        public void SeveralThreadsLogAtOnce()
        {
            ParameterManager.InitForMultiThreading();
            const int threads = 8;
            const int rounds = 100;
            var logger = new RecordingLogger();
            var errors = new List<Exception>();
            var start = new Barrier(threads);
            var workers = Enumerable.Range(0, threads).Select(t => new Thread(() =>
            {
                try
                {
                    using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
                    {
                        start.SignalAndWait();
                        for (int i = 0; i < rounds; ++i)
                        {
                            manager.SetCriterionValue("Mode", (uint)((i + 1) % 2));
                        }
                    }
                }
                catch (Exception error)
                {
                    lock (errors)
                    {
                        errors.Add(error);
                    }
                }
            })).ToList();
            workers.ForEach(worker => worker.Start());
            workers.ForEach(worker => Assert.True(worker.Join(Patience)));
            Assert.Empty(errors);
            List<Entry> entries = logger.Entries;
            // Per manager: its construction, each set, its release.
            Assert.Equal(threads * (rounds + 2), entries.Count);
            Assert.Equal(threads * rounds, entries.Count(entry => entry.Text.StartsWith("Criterion 'Mode' set to ",
                                                                                         StringComparison.Ordinal)));
            Assert.Equal(threads, entries.Select(entry => entry.ThreadId).Distinct().Count());
        }
    }
}
