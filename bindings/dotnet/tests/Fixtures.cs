using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using Xunit;

// The binding's Diagnostics handler is one for the whole process, and the finalizer tests
// collect every manager there is: the tests run one at a time.
[assembly: CollectionBehavior(DisableTestParallelization = true)]

namespace Tamsel.Tests
{
    /// <summary>The example configuration and the criteria it needs.</summary>
    internal static class Audio
    {
        internal static string Configuration
        {
            get
            {
                string root = Environment.GetEnvironmentVariable("TAMSEL_SOURCE_DIR");
                if (string.IsNullOrEmpty(root))
                {
                    throw new InvalidOperationException("TAMSEL_SOURCE_DIR names the source tree");
                }
                return Path.Combine(root, "examples", "audio", "audio.conf");
            }
        }

        /// <summary>Mode (Day, Night), Output (Speaker, Headset), Call (Idle, Ringing,
        /// Active), then <paramref name="more"/>.</summary>
        internal static List<CriterionDescription> Criteria(params CriterionDescription[] more)
        {
            var criteria = new List<CriterionDescription>
            {
                Criterion("Mode", 0, "Day", "Night"),
                Criterion("Output", 0, "Speaker", "Headset"),
                Criterion("Call", 0, "Idle", "Ringing", "Active"),
            };
            criteria.AddRange(more);
            return criteria;
        }

        internal static CriterionDescription Criterion(string name, uint initial, params string[] values)
        {
            var criterion = new CriterionDescription(name, initial);
            foreach (string value in values)
            {
                criterion.AddValue(value);
            }
            return criterion;
        }
    }

    /// <summary>One entry that a logger received.</summary>
    internal struct Entry
    {
        internal bool IsWarning;
        internal string Text;
        internal int ThreadId;

        public override string ToString()
        {
            return (IsWarning ? "[warning] " : "[info] ") + Text;
        }
    }

    /// <summary>Records every entry; an optional action runs on each, after recording.</summary>
    internal sealed class RecordingLogger : ILogger
    {
        private readonly object mLock = new object();
        private readonly List<Entry> mEntries = new List<Entry>();

        internal Action<bool, string> OnLog;

        public void Log(bool isWarning, string text)
        {
            lock (mLock)
            {
                mEntries.Add(new Entry { IsWarning = isWarning, Text = text,
                                         ThreadId = Thread.CurrentThread.ManagedThreadId });
            }
            Action<bool, string> action = OnLog;
            if (action != null)
            {
                action(isWarning, text);
            }
        }

        internal List<Entry> Entries
        {
            get
            {
                lock (mLock)
                {
                    return new List<Entry>(mEntries);
                }
            }
        }

        internal List<string> Texts
        {
            get { return Entries.ConvertAll(entry => entry.Text); }
        }

        internal void Clear()
        {
            lock (mLock)
            {
                mEntries.Clear();
            }
        }
    }

    /// <summary>Records the binding's Diagnostics reports while it lives.</summary>
    internal sealed class DiagnosticsRecorder : IDisposable
    {
        private readonly object mLock = new object();
        private readonly List<string> mReports = new List<string>();
        private readonly Action<string> mPrevious;

        internal DiagnosticsRecorder()
        {
            mPrevious = Diagnostics.SetHandler(report =>
            {
                lock (mLock)
                {
                    mReports.Add(report);
                }
            });
        }

        internal List<string> Reports
        {
            get
            {
                lock (mLock)
                {
                    return new List<string>(mReports);
                }
            }
        }

        public void Dispose()
        {
            Diagnostics.SetHandler(mPrevious);
        }
    }

    /// <summary>The exception that the tests' loggers throw.</summary>
    internal sealed class LoggerFault : Exception
    {
        internal LoggerFault(string message) : base(message)
        {
        }
    }
}
