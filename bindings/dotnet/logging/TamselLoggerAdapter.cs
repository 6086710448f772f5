using System;
using Microsoft.Extensions.Logging;

namespace Tamsel.Extensions.Logging
{
    /// <summary>A <see cref="Tamsel.ILogger"/> that writes each entry of a manager's log to a
    /// <see cref="Microsoft.Extensions.Logging.ILogger"/>: warnings at
    /// <see cref="LogLevel.Warning"/>, information at <see cref="LogLevel.Information"/>,
    /// with <see cref="EventId"/> <see cref="Entry"/>.</summary>
    /// <remarks>
    /// The entry's text is the message and the state, unchanged (an operation's information
    /// lines joined by line feeds). What <see cref="Tamsel.ILogger"/> says of threads and of
    /// exceptions holds for the logger given here: an exception that it throws reaches the
    /// caller of the manager's operation.
    /// </remarks>
    public sealed class TamselLoggerAdapter : Tamsel.ILogger
    {
        /// <summary>The event of every entry: 1, "TamselLog".</summary>
        public static readonly EventId Entry = new EventId(1, "TamselLog");

        private static readonly Func<string, Exception?, string> Format = (text, error) => text;

        private readonly Microsoft.Extensions.Logging.ILogger mLogger;

        /// <summary>Writes to <paramref name="logger"/>.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="logger"/> is null.</exception>
        public TamselLoggerAdapter(Microsoft.Extensions.Logging.ILogger logger)
        {
            mLogger = logger ?? throw new ArgumentNullException(nameof(logger));
        }

        /// <inheritdoc/>
        public void Log(bool isWarning, string text)
        {
            LogLevel level = isWarning ? LogLevel.Warning : LogLevel.Information;
            if (mLogger.IsEnabled(level))
            {
                mLogger.Log(level, Entry, text, null, Format);
            }
        }
    }

    /// <summary>Turns a <see cref="Microsoft.Extensions.Logging.ILogger"/> into the logger
    /// that a <see cref="ParameterManager"/> takes.</summary>
    public static class TamselLoggerExtensions
    {
        /// <summary>A <see cref="TamselLoggerAdapter"/> over <paramref name="logger"/>, for
        /// <c>new ParameterManager(file, criteria, logger.AsTamselLogger())</c>.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="logger"/> is null.</exception>
        public static Tamsel.ILogger AsTamselLogger(this Microsoft.Extensions.Logging.ILogger logger)
        {
            return new TamselLoggerAdapter(logger);
        }
    }
}
