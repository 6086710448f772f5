using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;

namespace Tamsel
{
    /// <summary>Describes one selection criterion before a manager exists: its name, its
    /// literals in order (the first is 0, the next 1, ...) and its initial state.</summary>
    /// <remarks>
    /// Nothing is checked here but duplicate literals: an absent (null) name or literal is
    /// refused only when a manager registers the description. A manager reads the
    /// description once, while it is constructed.
    /// </remarks>
    public sealed class CriterionDescription
    {
        private readonly List<string?> mValues = new List<string?>();
        // What mValues holds, for a duplicate check in constant time; null is apart, as a
        // set has no place for it.
        private readonly HashSet<string> mPresent = new HashSet<string>(StringComparer.Ordinal);
        private bool mHasNull;

        /// <summary>Stores <paramref name="name"/> (which may be null) and
        /// <paramref name="initialValue"/>; the literal list starts empty.</summary>
        public CriterionDescription(string? name, uint initialValue)
        {
            Name = name;
            InitialValue = initialValue;
            Values = new ReadOnlyCollection<string?>(mValues);
        }

        /// <summary>The name as supplied.</summary>
        public string? Name { get; }

        /// <summary>The state the criterion takes when it is registered.</summary>
        public uint InitialValue { get; }

        /// <summary>The literals in the order added.</summary>
        public IReadOnlyList<string?> Values { get; }

        /// <summary>Appends <paramref name="value"/> (which may be null) to the literals.</summary>
        /// <exception cref="TamselException">An equal literal is there already (an ordinal
        /// comparison; two nulls are equal, null differs from empty); the list is then
        /// unchanged.</exception>
        public void AddValue(string? value)
        {
            if (value == null ? mHasNull : mPresent.Contains(value))
            {
                // The C++ CriterionDescription's message, word for word.
                throw new TamselException("The value '" + (value ?? string.Empty) + "' of criterion '"
                                          + (Name ?? string.Empty) + "' has alread been added");
            }
            if (value == null)
            {
                mHasNull = true;
            }
            else
            {
                mPresent.Add(value);
            }
            mValues.Add(value);
        }
    }
}
