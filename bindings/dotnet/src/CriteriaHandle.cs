using System;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>Owns one tamsel_criteria list; its finalizer destroys a list that nothing
    /// destroyed before.</summary>
    /// <remarks>
    /// A handle whose creation failed holds null and destroys nothing. Passed to P/Invoke as
    /// itself, so that the list lives as long as any call that uses it.
    /// </remarks>
    internal sealed class CriteriaHandle : SafeHandle
    {
        internal CriteriaHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        /// <summary>Creates the list straight into this handle, so that no moment exists in
        /// which the native list is owned by nothing.</summary>
        internal unsafe int Create()
        {
            fixed (IntPtr* target = &handle)
            {
                return NativeMethods.tamsel_criteria_create(target);
            }
        }

        protected override bool ReleaseHandle()
        {
            NativeMethods.tamsel_criteria_destroy(handle);
            return true;
        }
    }
}
