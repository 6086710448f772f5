using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>The one function that every manager's logger points at: it finds the
    /// host's <see cref="ILogger"/> through the GCHandle given as the context and hands it
    /// the entry.</summary>
    /// <remarks>
    /// One static delegate, alive as long as the program: a delegate that nothing keeps
    /// alive is collected, and the next call from native code lands on freed memory.
    ///
    /// Nothing may leave this function by an exception: it would unwind through the C
    /// interface's frames without running their destructors, leaving the bridge's lock
    /// taken (the next call deadlocks), and on a thread of native code it ends the process.
    /// So every exception is caught, handed to the C interface as the logger's error
    /// (status TAMSEL_ERROR_LOGGER with the exception's message) and kept for the binding
    /// call that runs on this thread, which throws it again, as itself, once the native
    /// call has returned (<see cref="CallbackScope"/>). A thread without such a call (a
    /// thread of native code, the finalizer's) has nobody to give it to: it is reported
    /// through <see cref="Diagnostics"/>.
    /// </remarks>
    internal static unsafe class LoggerCallback
    {
        private static readonly NativeMethods.LogFunction Function = Log;

        /// <summary>The native function pointer of <see cref="Function"/>.</summary>
        internal static readonly IntPtr Pointer = Marshal.GetFunctionPointerForDelegate(Function);

        private static int Log(IntPtr context, int isWarning, char* text, UIntPtr length)
        {
            try
            {
                var logger = (ILogger)GCHandle.FromIntPtr(context).Target!;
                logger.Log(isWarning != 0, new string(text, 0, checked((int)length)));
                return 0;
            }
            catch (Exception error)
            {
                // Also an object that is not an Exception: the runtime wraps it in one.
                return Refuse(error);
            }
        }

        private static int Refuse(Exception error)
        {
            try
            {
                // Kept before anything of it is read: the exception is the host's, and even
                // its Message may throw.
                bool kept = CallbackScope.Keep(error);
                string message = Diagnostics.MessageOf(error);
                fixed (char* text = message)
                {
                    NativeMethods.tamsel_logger_set_error(text, NativeMethods.Length(message));
                }
                if (!kept)
                {
                    Diagnostics.Report("Tamsel: the host's logger raised an error on a thread where no "
                                       + "call of this binding runs, so no caller receives it: "
                                       + Diagnostics.Describe(error));
                }
            }
            catch
            {
                // Even a failed report must not unwind into native code.
            }
            return 1;
        }
    }

    /// <summary>Marks a binding call into native code on the current thread, and carries
    /// the exception that the host's logger raised during it.</summary>
    /// <remarks>
    /// Calls nest (the logger may call the manager, whose logger runs again): each scope
    /// keeps the exception of its own native call and restores its caller's on exit.
    /// Only the first exception of a call is kept, as the facade passes on the first error
    /// of an operation; a later one is reported through <see cref="Diagnostics"/>.
    /// </remarks>
    internal struct CallbackScope
    {
        [ThreadStatic] private static int tDepth;
        [ThreadStatic] private static ExceptionDispatchInfo? tPending;

        private ExceptionDispatchInfo? mOuter;

        internal static CallbackScope Enter()
        {
            var scope = new CallbackScope { mOuter = tPending };
            tPending = null;
            ++tDepth;
            return scope;
        }

        /// <summary>Ends the scope; returns the exception kept during it, if any.</summary>
        internal ExceptionDispatchInfo? Exit()
        {
            ExceptionDispatchInfo? pending = tPending;
            tPending = mOuter;
            --tDepth;
            return pending;
        }

        /// <summary>Keeps <paramref name="error"/> for the innermost call on this thread;
        /// false when there is none.</summary>
        internal static bool Keep(Exception error)
        {
            if (tDepth == 0)
            {
                return false;
            }
            if (tPending == null)
            {
                tPending = ExceptionDispatchInfo.Capture(error);
            }
            else
            {
                Diagnostics.Report("Tamsel: the host's logger raised a further error during an operation "
                                   + "that has one already; the first one reaches the caller: "
                                   + Diagnostics.Describe(error));
            }
            return true;
        }
    }
}
