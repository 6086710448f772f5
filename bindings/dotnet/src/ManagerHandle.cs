using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Tamsel
{
    /// <summary>Owns one tamsel_manager and the GCHandle through which its logger reaches the
    /// host's <see cref="ILogger"/>.</summary>
    /// <remarks>
    /// A SafeHandle, whose finalizer releases a manager that was never disposed; a handle
    /// whose creation failed holds null and releases nothing.
    ///
    /// Each call brackets itself with <see cref="Enter"/> and <see cref="Exit"/> instead of
    /// passing the SafeHandle to P/Invoke, whose reference counting costs more than the
    /// rest of the binding's work on a call (docs/performance.md). A release that is asked
    /// for while a call runs (by the host's logger, say) happens when the last call has
    /// returned, as tamsel_manager_destroy must not run inside the manager's own logger;
    /// the call that brackets itself keeps the handle reachable, so it is not finalized
    /// meanwhile either. Both counters are changed with full fences, so that a release
    /// and a call that race still see each other.
    /// </remarks>
    internal sealed class ManagerHandle : SafeHandle
    {
        private GCHandle mContext;
        // Changed only by Interlocked operations, which are full fences; read as volatile.
        private volatile int mCalls;
        private volatile int mReleaseRequested;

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

        /// <summary>Begins a call: the native manager, or zero when it is released or being
        /// released (then the call must not go on, and needs no <see cref="Exit"/>).</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal IntPtr Enter()
        {
#pragma warning disable 420 // Interlocked treats the volatile field as such
            Interlocked.Increment(ref mCalls);
#pragma warning restore 420
            if (mReleaseRequested != 0)
            {
                Exit();
                return IntPtr.Zero;
            }
            return handle;
        }

        /// <summary>Ends a call begun by <see cref="Enter"/>; the last one carries out a
        /// release asked for meanwhile.</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal void Exit()
        {
#pragma warning disable 420
            if (Interlocked.Decrement(ref mCalls) == 0 && mReleaseRequested != 0)
#pragma warning restore 420
            {
                Dispose();
            }
        }

        /// <summary>Releases the manager now, or when the last running call returns.</summary>
        internal void RequestRelease()
        {
#pragma warning disable 420
            Interlocked.Exchange(ref mReleaseRequested, 1);
#pragma warning restore 420
            if (mCalls == 0)
            {
                Dispose();
            }
        }

        /// <summary>True once a release was asked for.</summary>
        internal bool ReleaseRequested
        {
            get { return mReleaseRequested != 0; }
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
