using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;

namespace Tamsel
{
    /// <summary>Describes one selection criterion before a manager exists: its name, its
    /// literals in order (the first is 0, the next 1, ...) and its initial state.</summary>
    /// <remarks>
    /// Nothing is checked here but duplicate literals, which the facade's own description
    /// refuses: an absent (null) name or literal is refused only when a manager registers
    /// the description. A manager reads the description once, while it is constructed.
    /// Each description keeps a native copy of itself for that check, which the garbage
    /// collector frees with the description.
    /// </remarks>
    public sealed class CriterionDescription
    {
        private readonly List<string?> mValues = new List<string?>();
        // The facade's description of this criterion, alone in a list: it checks each
        // literal added.
        private readonly CriteriaHandle mNative = new CriteriaHandle();

        /// <summary>Stores <paramref name="name"/> (which may be null) and
        /// <paramref name="initialValue"/>; the literal list starts empty.</summary>
        /// <exception cref="OutOfMemoryException">The native side ran out of memory.</exception>
        public unsafe CriterionDescription(string? name, uint initialValue)
        {
            Name = name;
            InitialValue = initialValue;
            Values = new ReadOnlyCollection<string?>(mValues);
            NativeErrors.Check(mNative.Create());
            fixed (char* text = name)
            {
                NativeErrors.Check(NativeMethods.tamsel_criteria_add(mNative, text, NativeMethods.Length(name),
                                                                     initialValue, null));
            }
        }

        /// <summary>The name as supplied.</summary>
        public string? Name { get; }

        /// <summary>The state the criterion takes when it is registered.</summary>
        public uint InitialValue { get; }

        /// <summary>The literals in the order added.</summary>
        public IReadOnlyList<string?> Values { get; }

        /// <summary>Appends <paramref name="value"/> (which may be null) to the literals.</summary>
        /// <exception cref="TamselException">An equal literal is there already (an ordinal
        /// comparison; two nulls are equal, null differs from empty), with the facade's
        /// message; the list is then unchanged.</exception>
        /// <exception cref="OutOfMemoryException">The native side ran out of memory.</exception>
        public unsafe void AddValue(string? value)
        {
            // Added here first, which cannot fail once there is room, so that the two lists
            // never differ.
            mValues.Add(value);
            int status;
            fixed (char* text = value)
            {
                status = NativeMethods.tamsel_criteria_add_value(mNative, UIntPtr.Zero, text,
                                                                 NativeMethods.Length(value));
            }
            if (status != NativeMethods.StatusOk)
            {
                string message = NativeMethods.LastError();
                mValues.RemoveAt(mValues.Count - 1);
                throw NativeErrors.For(status, message);
            }
        }
    }
}
