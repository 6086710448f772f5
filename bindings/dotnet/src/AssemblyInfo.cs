using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Tamsel")]
[assembly: AssemblyDescription("TamselFacade for .NET: the parameter manager through libtamsel's C interface")]
// The tests reach the native handle, the benchmark the logger's callback, to measure it alone.
[assembly: InternalsVisibleTo("Tamsel.Tests")]
[assembly: InternalsVisibleTo("TamselBenchmark")]
