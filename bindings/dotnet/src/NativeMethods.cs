using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>The C interface of libtamsel (tamsel.h), imported as it stands.</summary>
    /// <remarks>
    /// Every text goes as a <c>char*</c> with its length in UTF-16 code units, pinned by the
    /// caller with <c>fixed</c>: the default string marshalling would send UTF-8, stop at an
    /// embedded NUL and refuse a lone surrogate. A null string pins as a null pointer (absent
    /// text), an empty one as a non-null pointer with length 0 (empty text), as the C
    /// interface tells them apart.
    /// </remarks>
    internal static unsafe class NativeMethods
    {
        // Mono maps it to libtamsel.so.0 by Tamsel.dll.config, so that no development symlink
        // is needed; current .NET finds it through NativeLibraryResolver.
        internal const string Library = "tamsel";

        internal const int StatusOk = 0;
        internal const int StatusFacade = 1;
        internal const int StatusLogger = 2;
        internal const int StatusCore = 3;
        internal const int StatusNoMemory = 4;
        internal const int StatusArgument = 5;

        /// <summary>tamsel_log_function.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int LogFunction(IntPtr context, int isWarning, char* text, UIntPtr length);

        /// <summary>tamsel_assignment: 24 bytes on a 64-bit system, as C lays it out.</summary>
        [StructLayout(LayoutKind.Sequential)]
        internal struct Assignment
        {
            internal char* Name;
            internal UIntPtr NameLength;
            internal uint Value;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern uint tamsel_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern char* tamsel_last_error(UIntPtr* length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_logger_set_error(char* message, UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_criteria_create(IntPtr* list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tamsel_criteria_destroy(IntPtr list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_criteria_add(IntPtr list, char* name, UIntPtr nameLength,
                                                       uint initialValue, UIntPtr* index);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_criteria_add_value(IntPtr list, UIntPtr index, char* value,
                                                             UIntPtr valueLength);

        // The same two functions on a list that a SafeHandle owns.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_criteria_add(CriteriaHandle list, char* name, UIntPtr nameLength,
                                                       uint initialValue, UIntPtr* index);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_criteria_add_value(CriteriaHandle list, UIntPtr index, char* value,
                                                             UIntPtr valueLength);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_manager_create(char* configurationFile,
                                                         UIntPtr configurationFileLength,
                                                         IntPtr criteria, IntPtr logger,
                                                         IntPtr context, IntPtr* manager);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_manager_set(IntPtr manager, char* name,
                                                      UIntPtr nameLength, uint value);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_manager_set_many(IntPtr manager,
                                                           Assignment* assignments, UIntPtr count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_manager_dispose(IntPtr manager);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void tamsel_manager_destroy(IntPtr manager);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int tamsel_init_for_multithreading();

        /// <summary>The length of <paramref name="text"/> as the C interface takes it (0 for
        /// absent text, whose pointer is null).</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static UIntPtr Length(string? text)
        {
            return text == null ? UIntPtr.Zero : (UIntPtr)text.Length;
        }

        /// <summary>The message of the last error on this thread, exactly as the C interface
        /// holds it (embedded NULs included).</summary>
        internal static string LastError()
        {
            UIntPtr length;
            char* message = tamsel_last_error(&length);
            return message == null ? string.Empty : new string(message, 0, checked((int)length));
        }
    }
}
