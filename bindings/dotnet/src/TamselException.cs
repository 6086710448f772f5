using System;

namespace Tamsel
{
    /// <summary>An error that the facade detected; its message is the facade's own text,
    /// exactly.</summary>
    [Serializable]
    public class TamselException : Exception
    {
        /// <summary>An error with the facade's message.</summary>
        public TamselException(string message) : base(message)
        {
        }
    }

    /// <summary>An error that the core library raised (its text as the message), passed on
    /// as the C++ facade passes it on.</summary>
    [Serializable]
    public class CoreException : Exception
    {
        /// <summary>An error with the core library's text.</summary>
        public CoreException(string message) : base(message)
        {
        }
    }
}
