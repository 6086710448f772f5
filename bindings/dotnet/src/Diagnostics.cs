using System;

namespace Tamsel
{
    /// <summary>Where the binding reports what it cannot give to a caller: an exception of
    /// the host's logger raised on a thread where no call of the binding runs (a native
    /// thread, the finalizer's), or one that the operation did not pass on; and, while a
    /// handler is installed, the native library's own reports (a log entry that the logger
    /// refused a second time and that is dropped, an error of a release that cannot
    /// propagate), which the library summarises when they come in a burst.</summary>
    public static class Diagnostics
    {
        private static readonly object Lock = new object();
        private static Action<string>? sHandler;

        /// <summary>Installs <paramref name="handler"/> for the whole process and returns the
        /// one it replaces (null for the default). A null handler restores the default,
        /// which writes each report as one line to standard error.</summary>
        /// <remarks>The handler runs on the thread that makes the report, which may be a
        /// thread of native code or the finalizer's, and must not call the manager
        /// concerned. Whatever it throws is swallowed. Without a handler, the native
        /// library writes its reports to standard error itself.</remarks>
        public static Action<string>? SetHandler(Action<string>? handler)
        {
            lock (Lock)
            {
                Action<string>? previous = sHandler;
                sHandler = handler;
                if ((previous == null) != (handler == null))
                {
                    NativeReports.Route(handler != null);
                }
                return previous;
            }
        }

        internal static void Report(string message)
        {
            Action<string>? handler;
            lock (Lock)
            {
                handler = sHandler;
            }
            try
            {
                if (handler != null)
                {
                    handler(message);
                }
                else
                {
                    Console.Error.WriteLine(message);
                }
            }
            catch
            {
                // A report must never fail the code that makes it.
            }
        }

        internal static string Describe(Exception error)
        {
            return error.GetType().FullName + ": " + MessageOf(error).Replace("\r", "\\r").Replace("\n", "\\n");
        }

        /// <summary>The exception's message, or its type's name when its Message throws.</summary>
        internal static string MessageOf(Exception error)
        {
            try
            {
                return error.Message ?? string.Empty;
            }
            catch
            {
                return error.GetType().FullName + " (its Message threw)";
            }
        }
    }
}
