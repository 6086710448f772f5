using System;
using System.Linq;
using System.Threading;
using Xunit;

namespace Tamsel.Tests
{
    /// <summary>A manager that the host never disposed is released by the finalizer, on
    /// the finalizer's thread.</summary>
    public class FinalizerTests
    {
        // On a thread of its own, so that no frame of the test still refers to the manager
        // when the collector runs.
        private static void OnOtherThread(Action action)
        {
            var thread = new Thread(() => action());
            thread.Start();
            thread.Join();
        }

        private static void CollectEverything()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        [Fact]
        public void AnUndisposedManagerIsReleasedByTheFinalizer()
        {
            var logger = new RecordingLogger();
            OnOtherThread(() =>
            {
                var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger);
                manager.SetCriterionValue("Mode", 1);
            });
            CollectEverything();
            Entry last = logger.Entries.Last();
            Assert.Equal("Stopped engine for '" + Audio.Configuration + "'", last.Text);
        }

        [Fact]
        public void ALoggersExceptionInTheFinalizerIsReportedNotThrown()
        {
            var logger = new RecordingLogger();
            using (var diagnostics = new DiagnosticsRecorder())
            {
                OnOtherThread(() =>
                {
                    new ParameterManager(Audio.Configuration, Audio.Criteria(), logger);
                    logger.OnLog = (warning, text) => { throw new LoggerFault("at the end"); };
                });
                CollectEverything();
                // The binding's report of the exception; the native library reports the release
                // that it failed, too.
                Assert.Equal(1, diagnostics.Reports.Count(report => report.Contains("Tamsel.Tests.LoggerFault: at the end")));
                Assert.Equal(2, diagnostics.Reports.Count);
            }
        }

        [Fact]
        public void AFailedConstructionLeavesNothingForTheFinalizer()
        {
            var logger = new RecordingLogger { OnLog = (warning, text) => { throw new LoggerFault("refused"); } };
            OnOtherThread(() =>
            {
                Assert.Throws<TamselException>(() => new ParameterManager("/no/such/file.conf", Audio.Criteria()));
                Assert.Throws<LoggerFault>(() => new ParameterManager(Audio.Configuration, Audio.Criteria(), logger));
                Assert.Throws<TamselException>(() => new ParameterManager(Audio.Configuration, null, logger));
            });
            logger.OnLog = null;
            int logged = logger.Entries.Count;
            CollectEverything();
            Assert.Equal(logged, logger.Entries.Count);  // nothing was left to release
        }
    }
}
