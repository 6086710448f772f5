using System;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>Owns one tamsel_manager and the GCHandle through which its logger reaches the
    /// host's <see cref="ILogger"/>.</summary>
    /// <remarks>
    /// A SafeHandle, so that the runtime holds a reference to it during every call that
    /// takes it: a Dispose or a finalization that comes while a call runs (from the host's
    /// logger, say) releases the manager only when the outermost call has returned, as
    /// tamsel_manager_destroy must not run inside the manager's own logger. The finalizer
    /// releases a manager that was never disposed. A handle whose creation failed holds
    /// null and releases nothing.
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
        internal unsafe int Create(string configurationFile, IntPtr criteria, ILogger logger)
        {
            IntPtr function = IntPtr.Zero;
            IntPtr context = IntPtr.Zero;
            if (logger != null)
            {
                mContext = GCHandle.Alloc(logger);
                context = GCHandle.ToIntPtr(mContext);
                function = LoggerCallback.Pointer;
            }
            int status;
            fixed (char* path = configurationFile)
            fixed (IntPtr* target = &handle)
            {
                status = NativeMethods.tamsel_manager_create(path, NativeMethods.Length(configurationFile),
                                                             criteria, function, context, target);
            }
            if (status != NativeMethods.StatusOk)
            {
                FreeContext();  // the manager was not created: nothing calls the logger now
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
