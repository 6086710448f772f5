#if NET5_0_OR_GREATER
using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Tamsel
{
    /// <summary>Finds libtamsel on current .NET, where Mono's dllmap does not exist.</summary>
    /// <remarks>
    /// The runtime's own probing comes first: the NuGet package's native asset
    /// (runtimes/linux-x64/native/libtamsel.so), then libtamsel.so on the loader's path. A
    /// host that installed the runtime package of a Linux distribution has only the library
    /// by its SONAME, libtamsel.so.0, which the runtime never tries on its own.
    /// </remarks>
    internal static class NativeLibraryResolver
    {
        private const string Soname = "libtamsel.so.0";

        // Before any call of the assembly: a library's resolver has no other such place.
#pragma warning disable CA2255
        [ModuleInitializer]
        internal static void Register()
        {
            NativeLibrary.SetDllImportResolver(typeof(NativeLibraryResolver).Assembly, Resolve);
        }
#pragma warning restore CA2255

        private static IntPtr Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (libraryName != NativeMethods.Library)
            {
                return IntPtr.Zero;  // the tests' own libraries, say: the runtime's probing
            }
            if (NativeLibrary.TryLoad(libraryName, assembly, searchPath, out IntPtr library)
                || NativeLibrary.TryLoad(Soname, assembly, searchPath, out library))
            {
                return library;
            }
            return IntPtr.Zero;  // the runtime's probing then fails with its own message
        }
    }
}
#endif
