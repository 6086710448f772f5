namespace Tamsel
{
    /// <summary>The host's logger, handed to a <see cref="ParameterManager"/>.</summary>
    /// <remarks>
    /// <para>Receives each line that the core library logs, and the information lines of
    /// one operation gathered into one entry, joined by line feeds, when the operation
    /// ends. It may be called from any thread (the finalizer's too, for the entry of a
    /// release by the finalizer), never by two at once for one manager.</para>
    /// <para>It may call the manager (the call runs nested, as its own operation), dispose
    /// it (the release happens when the outermost call returns), or throw: an exception
    /// reaches the caller of the operation as itself; on a thread where no operation of
    /// the binding runs it goes to <see cref="Diagnostics"/>. It must not wait for another
    /// thread that calls the same manager.</para>
    /// <para>The manager keeps the logger alive until it is released; a logger that holds
    /// its own manager keeps it from being finalized, so dispose such a manager.</para>
    /// </remarks>
    public interface ILogger
    {
        /// <summary>Receives one entry: <paramref name="isWarning"/> is true for a warning,
        /// false for information.</summary>
        void Log(bool isWarning, string text);
    }
}
