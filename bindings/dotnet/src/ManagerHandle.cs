using System;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>Owns one tamsel_manager and the GCHandle through which its logger reaches the
    /// host's <see cref="ILogger"/>.</summary>
    /// <remarks>
    /// A SafeHandle, whose finalizer releases a manager that was never disposed; a handle
    /// whose creation failed holds null and releases nothing. Each call of the manager holds
    /// a reference (<see cref="SafeHandle.DangerousAddRef"/>) for its length, so that the
    /// release, asked for by the host's logger or racing a call on another thread, waits for
    /// the last call to return and the GCHandle outlives every call of the logger. The turns
    /// of the calls, and a release from within the logger, are the C interface's
    /// (tamsel.h).
    /// </remarks>
    internal sealed class ManagerHandle : SafeHandle
    {
        private GCHandle mContext;

        internal ManagerHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        /// <summary>Creates the manager straight into this handle, so that no moment exists
        /// in which the native manager is owned by nothing.</summary>
        internal unsafe int Create(string configurationFile, IntPtr criteria, ILogger? logger)
        {
            IntPtr function = IntPtr.Zero;
            IntPtr context = IntPtr.Zero;
            if (logger != null)
            {
                mContext = GCHandle.Alloc(logger);
                context = GCHandle.ToIntPtr(mContext);
                function = LoggerCallback.Pointer;
            }
            int status = NativeMethods.StatusArgument;
            try
            {
                fixed (char* path = configurationFile)
                fixed (IntPtr* target = &handle)
                {
                    status = NativeMethods.tamsel_manager_create(path, NativeMethods.Length(configurationFile),
                                                                 criteria, function, context, target);
                }
            }
            finally
            {
                if (status != NativeMethods.StatusOk)
                {
                    FreeContext();  // no manager was created: nothing calls the logger now
                }
            }
            return status;
        }

        protected override bool ReleaseHandle()
        {
            // tamsel_manager_destroy never fails: an error of the release (one of the
            // host's logger, too) is reported through Diagnostics, here or in the C
            // interface, as there is no caller to give it to.
            NativeMethods.tamsel_manager_destroy(handle);
            FreeContext();
            return true;
        }

        private void FreeContext()
        {
            if (mContext.IsAllocated)
            {
                mContext.Free();
            }
        }
    }
}
