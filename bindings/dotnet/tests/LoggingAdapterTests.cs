using System;
using System.Collections.Generic;
using Microsoft.Extensions.Logging;
using Tamsel.Extensions.Logging;
using Xunit;

namespace Tamsel.Tests
{
    /// <summary>The log of a manager in Microsoft.Extensions.Logging.</summary>
    public class LoggingAdapterTests
    {
        private sealed class Record
        {
            internal LogLevel Level;
            internal EventId Event;
            internal string Message;
            internal object State;
        }

        // A Microsoft.Extensions.Logging logger that records, from a minimum level on.
        private sealed class RecordingExtensionsLogger : Microsoft.Extensions.Logging.ILogger
        {
            internal readonly List<Record> Records = new List<Record>();
            internal LogLevel Minimum = LogLevel.Trace;
            internal Exception Fault;

            public IDisposable BeginScope<TState>(TState state)
            {
                return null;
            }

            public bool IsEnabled(LogLevel logLevel)
            {
                return logLevel >= Minimum;
            }

            public void Log<TState>(LogLevel logLevel, EventId eventId, TState state, Exception exception,
                                    Func<TState, Exception, string> formatter)
            {
                if (Fault != null)
                {
                    throw Fault;
                }
                Records.Add(new Record { Level = logLevel, Event = eventId, Message = formatter(state, exception),
                                         State = state });
            }
        }

        [Fact]
        public void EntriesArriveAtTheirLevelWithTheirText()
        {
            var log = new RecordingExtensionsLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), log.AsTamselLogger()))
            {
                log.Records.Clear();
                manager.SetCriterionValue("Mode", 1);
            }
            Record set = log.Records[0];
            Assert.Equal(LogLevel.Information, set.Level);
            Assert.Equal(TamselLoggerAdapter.Entry, set.Event);
            Assert.StartsWith("Criterion 'Mode' set to Night\n", set.Message);
            Assert.Equal(set.Message, set.State);
            Assert.Equal("Stopped engine for '" + Audio.Configuration + "'", log.Records[1].Message);

            var adapter = new TamselLoggerAdapter(log);
            adapter.Log(true, "careful");
            Assert.Equal(LogLevel.Warning, log.Records[2].Level);
            Assert.Equal("careful", log.Records[2].Message);
        }

        [Fact]
        public void ADisabledLevelIsNotWritten()
        {
            var log = new RecordingExtensionsLogger { Minimum = LogLevel.Warning };
            var adapter = new TamselLoggerAdapter(log);
            adapter.Log(false, "information");
            adapter.Log(true, "warning");
            Assert.Equal("warning", Assert.Single(log.Records).Message);
        }

        [Fact]
        public void TheLoggersExceptionReachesTheCaller()
        {
            var log = new RecordingExtensionsLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), log.AsTamselLogger()))
            {
                log.Fault = new InvalidOperationException("the sink is full");
                Assert.Same(log.Fault, Assert.Throws<InvalidOperationException>(() => manager.SetCriterionValue("Mode", 1)));
                log.Fault = null;
            }
            Assert.Throws<ArgumentNullException>(() => new TamselLoggerAdapter(null));
        }
    }
}
