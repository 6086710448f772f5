using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Tamsel
{
    /// <summary>Routes the native library's diagnostic reports (a log entry that the host's
    /// logger refused and that is dropped, an error of a release that cannot propagate) to
    /// the handler of <see cref="Diagnostics"/>, while one is installed.</summary>
    internal static class NativeReports
    {
        /// <summary>tamsel_diagnostics_function.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void DiagnosticsFunction(IntPtr context, IntPtr message, UIntPtr length);

        [DllImport("tamsel", CallingConvention = CallingConvention.Cdecl)]
        private static extern void tamsel_set_diagnostics_handler(DiagnosticsFunction? function, IntPtr context);

        // Held for the whole process: native code keeps a pointer to it.
        private static readonly DiagnosticsFunction Callback = Deliver;
        private static bool sExitHooked;

        /// <summary>Sends the native reports to Diagnostics (true) or back to standard error,
        /// the library's default (false). Called under Diagnostics' lock.</summary>
        internal static void Route(bool toHandler)
        {
            try
            {
                tamsel_set_diagnostics_handler(toHandler ? Callback : null, IntPtr.Zero);
            }
            catch (DllNotFoundException)
            {
                return; // nothing native reports before the library is there
            }
            catch (EntryPointNotFoundException)
            {
                return; // an older library: its reports stay on standard error
            }
            if (toHandler && !sExitHooked)
            {
                // A report made while the runtime shuts down must not call into it.
                sExitHooked = true;
                AppDomain.CurrentDomain.ProcessExit += (sender, arguments) => tamsel_set_diagnostics_handler(null, IntPtr.Zero);
            }
        }

        private static void Deliver(IntPtr context, IntPtr message, UIntPtr length)
        {
            try
            {
                var bytes = new byte[(int)length.ToUInt64()];
                Marshal.Copy(message, bytes, 0, bytes.Length);
                Diagnostics.Report(Encoding.UTF8.GetString(bytes));
            }
            catch
            {
                // Nothing may unwind into native code.
            }
        }
    }
}
