using System;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using Xunit;

namespace Tamsel.Tests
{
    /// <summary>The native library's reports reach Diagnostics' handler, and nothing of them
    /// reaches standard error.</summary>
    public class DiagnosticsTests
    {
        private const int StandardError = 2;
        private const int WriteCreateTruncate = 1 | 64 | 512; // O_WRONLY | O_CREAT | O_TRUNC

        [DllImport("libc", SetLastError = true)]
        private static extern int open(string path, int flags, int mode);

        [DllImport("libc")]
        private static extern int dup(int descriptor);

        [DllImport("libc")]
        private static extern int dup2(int descriptor, int target);

        [DllImport("libc")]
        private static extern int close(int descriptor);

        [Fact]
        public void ADroppedEntryIsReportedToTheHandler()
        {
            string captured = Path.GetTempFileName();
            int saved = dup(StandardError);
            int capture = open(captured, WriteCreateTruncate, 0x180);
            Assert.True(saved >= 0 && capture >= 0 && dup2(capture, StandardError) == StandardError);
            close(capture);
            try
            {
                var logger = new RecordingLogger();
                using (var diagnostics = new DiagnosticsRecorder())
                {
                    using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
                    {
                        logger.OnLog = (warning, text) => { throw new LoggerFault("refused"); };
                        // Refused once, the entry is kept; refused again, it is dropped.
                        Assert.Throws<LoggerFault>(() => manager.SetCriterionValue("Mode", 1));
                        Assert.Throws<LoggerFault>(() => manager.SetCriterionValue("Mode", 0));
                        logger.OnLog = null;
                    }
                    string report = diagnostics.Reports.Single(text => text.Contains("bytes are dropped"));
                    Assert.StartsWith("the host's logger refused a gathered log entry", report);
                }
            }
            finally
            {
                dup2(saved, StandardError);
                close(saved);
            }
            Assert.Equal("", File.ReadAllText(captured));
            File.Delete(captured);
        }
    }
}
