using System;

namespace Tamsel
{
    /// <summary>The exception that the C interface's status and message of a failed call
    /// describe: the one place where the binding maps statuses.</summary>
    internal static class NativeErrors
    {
        /// <summary>Throws for a failed <paramref name="status"/>, with the message of the
        /// thread's last error; nothing for TAMSEL_OK.</summary>
        internal static void Check(int status)
        {
            if (status != NativeMethods.StatusOk)
            {
                throw For(status, NativeMethods.LastError());
            }
        }

        /// <summary>The exception for a failed <paramref name="status"/> with
        /// <paramref name="message"/>, read at once after the call that failed.</summary>
        internal static Exception For(int status, string message)
        {
            switch (status)
            {
            case NativeMethods.StatusFacade:
                return new TamselException(message);
            case NativeMethods.StatusCore:
                return new CoreException(message);
            case NativeMethods.StatusNoMemory:
                return new OutOfMemoryException(message);
            case NativeMethods.StatusArgument:
                return new ArgumentException(message);
            default:
                // TAMSEL_ERROR_LOGGER without an exception of ours: the logger refused on
                // another thread, or a status this binding does not know yet.
                return new TamselException(message);
            }
        }
    }
}
