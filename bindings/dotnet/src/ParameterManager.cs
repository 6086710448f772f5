using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.ExceptionServices;

namespace Tamsel
{
    /// <summary>The facade's entry point: one core-library connector for one configuration
    /// file, reached through libtamsel's C interface.</summary>
    /// <remarks>
    /// <para>Construction registers the criteria and starts the core library;
    /// <see cref="SetCriterionValue"/> and <see cref="SetCriterionValues"/> change states and
    /// have the core apply its configurations at once; <see cref="Dispose"/> releases the
    /// connector, and the finalizer does so for a manager that was never disposed.</para>
    /// <para>Errors: the facade's own are <see cref="TamselException"/> with its messages
    /// exactly, the core library's <see cref="CoreException"/>; an exception of the host's
    /// logger reaches the caller as itself.</para>
    /// <para>Thread-safety: operations of one manager called from several threads take
    /// turns, as the C interface's (tamsel.h) do: one called while another thread's is inside
    /// the logger is refused with <see cref="TamselException"/>. Different managers are
    /// independent once <see cref="InitForMultiThreading"/> has run.</para>
    /// </remarks>
    public sealed class ParameterManager : IDisposable
    {
        // The facade's message for a released manager, given here as the native manager of
        // a disposed one is freed at once.
        private const string DisposedMessage = "Object is disposed.";

        private readonly ManagerHandle mHandle = new ManagerHandle();

        // Without a logger nothing can call back, so a call needs no CallbackScope.
        private readonly bool mHasLogger;

        /// <summary>Starts a manager for <paramref name="configurationFile"/> with
        /// <paramref name="criteria"/>; <paramref name="logger"/> (optional) receives the
        /// log.</summary>
        /// <exception cref="TamselException">The facade refused the arguments (a null file
        /// or list, a null or repeated name, a null literal, ...), or the core library did
        /// not start (its error text is then the message).</exception>
        /// <exception cref="CoreException">The core library raised an error.</exception>
        /// <exception cref="ArgumentException"><paramref name="criteria"/> holds a null
        /// element.</exception>
        public ParameterManager(string configurationFile, IList<CriterionDescription> criteria,
                                ILogger? logger = null)
        {
            mHasLogger = logger != null;
            IntPtr list = IntPtr.Zero;
            int status = NativeMethods.StatusOk;
            string? message = null;
            ExceptionDispatchInfo? pending;
            CallbackScope scope = CallbackScope.Enter();
            try
            {
                if (criteria != null)
                {
                    list = CreateList(criteria);
                }
                status = mHandle.Create(configurationFile, list, logger);
                message = ErrorOf(status);
            }
            finally
            {
                pending = scope.Exit();
                if (list != IntPtr.Zero)
                {
                    NativeMethods.tamsel_criteria_destroy(list);  // the manager keeps a copy
                }
                if (status != NativeMethods.StatusOk || mHandle.IsInvalid)
                {
                    mHandle.Dispose();  // holds no manager: releases nothing, and is not finalized
                }
            }
            Check(status, message, pending);
        }

        /// <summary>Sets the state of the criterion <paramref name="criterionName"/> and has
        /// the core library apply its configurations.</summary>
        /// <exception cref="TamselException">The manager is disposed, or the name is null
        /// or unknown.</exception>
        /// <exception cref="CoreException">The core library raised an error.</exception>
        public unsafe void SetCriterionValue(string criterionName, uint value)
        {
            IntPtr manager = EnterCall();
            int status;
            string? message;
            ExceptionDispatchInfo? pending = null;
            CallbackScope scope = mHasLogger ? CallbackScope.Enter() : default(CallbackScope);
            try
            {
                fixed (char* name = criterionName)
                {
                    status = NativeMethods.tamsel_manager_set(manager, name, NativeMethods.Length(criterionName), value);
                }
                message = ErrorOf(status);
            }
            finally
            {
                if (mHasLogger)
                {
                    pending = scope.Exit();
                }
                mHandle.DangerousRelease();
            }
            if (status != NativeMethods.StatusOk || pending != null)
            {
                Check(status, message, pending);
            }
        }

        /// <summary>Sets several criteria as one update: one operation, one entry of the
        /// log, one application of the configurations.</summary>
        /// <remarks>Every name is checked and looked up before any state is set: a null or
        /// unknown name fails as <see cref="SetCriterionValue"/> would, and nothing is set.
        /// An empty dictionary sets and applies nothing.</remarks>
        /// <exception cref="ArgumentNullException"><paramref name="values"/> is null.</exception>
        /// <exception cref="TamselException">As <see cref="SetCriterionValue"/>.</exception>
        public unsafe void SetCriterionValues(IDictionary<string, uint> values)
        {
            if (values == null)
            {
                throw new ArgumentNullException(nameof(values));
            }
            // The names are copied into one pinned block, which takes any number of them
            // where a fixed statement takes one; small batches stay on the stack.
            const int StackAssignments = 16;
            const int StackChars = 512;
            int count = values.Count;
            int chars = 0;
            foreach (KeyValuePair<string, uint> pair in values)
            {
                chars = checked(chars + (pair.Key == null ? 0 : pair.Key.Length));
            }
            NativeMethods.Assignment* onStack = stackalloc NativeMethods.Assignment[StackAssignments];
            char* charsOnStack = stackalloc char[StackChars];
            NativeMethods.Assignment[]? assignmentsOnHeap =
                count > StackAssignments ? new NativeMethods.Assignment[count] : null;
            char[]? charsOnHeap = chars > StackChars ? new char[chars] : null;
            int status;
            string? message;
            ExceptionDispatchInfo? pending = null;
            fixed (NativeMethods.Assignment* heapAssignments = assignmentsOnHeap)
            fixed (char* heapChars = charsOnHeap)
            {
                NativeMethods.Assignment* assignments = heapAssignments != null ? heapAssignments : onStack;
                char* next = heapChars != null ? heapChars : charsOnStack;
                // A dictionary that reads differently the second time must not overrun them.
                int charsLeft = heapChars != null ? chars : StackChars;
                int index = 0;
                foreach (KeyValuePair<string, uint> pair in values)
                {
                    string name = pair.Key;
                    if (index == count || (name != null && name.Length > charsLeft))
                    {
                        throw new InvalidOperationException("The dictionary changed while it was read");
                    }
                    assignments[index].Name = null;
                    assignments[index].NameLength = UIntPtr.Zero;
                    assignments[index].Value = pair.Value;
                    if (name != null)
                    {
                        fixed (char* source = name)
                        {
                            Buffer.MemoryCopy(source, next, name.Length * sizeof(char), name.Length * sizeof(char));
                        }
                        assignments[index].Name = next;
                        assignments[index].NameLength = (UIntPtr)name.Length;
                        next += name.Length;
                        charsLeft -= name.Length;
                    }
                    ++index;
                }
                IntPtr manager = EnterCall();
                CallbackScope scope = mHasLogger ? CallbackScope.Enter() : default(CallbackScope);
                try
                {
                    status = NativeMethods.tamsel_manager_set_many(manager, assignments, (UIntPtr)index);
                    message = ErrorOf(status);
                }
                finally
                {
                    if (mHasLogger)
                    {
                        pending = scope.Exit();
                    }
                    mHandle.DangerousRelease();
                }
            }
            Check(status, message, pending);
        }

        /// <summary>Releases the connector (the core library logs its last lines meanwhile);
        /// idempotent. Called from within the logger, the release happens when the
        /// outermost call of the manager returns.</summary>
        /// <exception cref="TamselException">As the facade's Dispose; the manager is
        /// released all the same.</exception>
        public void Dispose()
        {
            IntPtr manager = TryEnterCall();
            if (manager == IntPtr.Zero)
            {
                return;  // released already, or being released
            }
            int status;
            string? message;
            ExceptionDispatchInfo? pending;
            CallbackScope scope = CallbackScope.Enter();
            try
            {
                status = NativeMethods.tamsel_manager_dispose(manager);
                message = ErrorOf(status);
            }
            finally
            {
                pending = scope.Exit();
                mHandle.Dispose();  // carried out when the last running call lets go
                mHandle.DangerousRelease();
            }
            Check(status, message, pending);
        }

        /// <summary>Prepares the core library for managers on several threads.</summary>
        public static void InitForMultiThreading()
        {
            NativeErrors.Check(NativeMethods.tamsel_init_for_multithreading());
        }

        /// <summary>The version of libtamsel loaded: major * 10000 + minor * 100 + patch.</summary>
        public static uint NativeVersion
        {
            get { return NativeMethods.tamsel_version(); }
        }

        /// <summary>The native manager, for the tests.</summary>
        internal ManagerHandle Handle
        {
            get { return mHandle; }
        }

        /// <summary>Begins a call of the native manager (end it with
        /// mHandle.DangerousRelease()).</summary>
        /// <exception cref="TamselException">The manager is disposed.</exception>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private IntPtr EnterCall()
        {
            IntPtr manager = TryEnterCall();
            if (manager == IntPtr.Zero)
            {
                throw new TamselException(DisposedMessage);
            }
            return manager;
        }

        /// <summary>The native manager, held until mHandle.DangerousRelease(); zero (and
        /// nothing held) once it is released or being released.</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private IntPtr TryEnterCall()
        {
            bool added = false;
            try
            {
                mHandle.DangerousAddRef(ref added);
            }
            catch (ObjectDisposedException)
            {
                return IntPtr.Zero;
            }
            return mHandle.DangerousGetHandle();
        }

        private static unsafe IntPtr CreateList(IList<CriterionDescription> criteria)
        {
            IntPtr list;
            NativeErrors.Check(NativeMethods.tamsel_criteria_create(&list));
            try
            {
                foreach (CriterionDescription description in criteria)
                {
                    if (description == null)
                    {
                        throw new ArgumentException("The criterion list holds a null element", nameof(criteria));
                    }
                    UIntPtr index;
                    string? name = description.Name;
                    fixed (char* text = name)
                    {
                        NativeErrors.Check(NativeMethods.tamsel_criteria_add(list, text, NativeMethods.Length(name),
                                                                             description.InitialValue, &index));
                    }
                    foreach (string? value in description.Values)
                    {
                        fixed (char* text = value)
                        {
                            NativeErrors.Check(NativeMethods.tamsel_criteria_add_value(list, index, text,
                                                                                       NativeMethods.Length(value)));
                        }
                    }
                }
                return list;
            }
            catch
            {
                NativeMethods.tamsel_criteria_destroy(list);
                throw;
            }
        }

        /// <summary>The message of a failed call, read at once: the next call of the C
        /// interface on this thread (a deferred release, say) may replace it.</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static string? ErrorOf(int status)
        {
            return status == NativeMethods.StatusOk ? null : NativeMethods.LastError();
        }

        /// <summary>Turns a status into what the caller receives: nothing, the logger's
        /// own exception, or the error that the C interface describes.</summary>
        private static void Check(int status, string? message, ExceptionDispatchInfo? pending)
        {
            if (status == NativeMethods.StatusLogger && pending != null)
            {
                pending.Throw();
            }
            if (pending != null)
            {
                // The C interface did not pass the logger's error on (it reported it, or
                // another error went first): report the C# exception, which only we hold.
                Diagnostics.Report("Tamsel: an error of the host's logger did not reach the caller ("
                                   + (status == NativeMethods.StatusOk ? "the operation succeeded"
                                                                       : "another error went first")
                                   + "): " + Diagnostics.Describe(pending.SourceException));
            }
            if (status != NativeMethods.StatusOk)
            {
                throw NativeErrors.For(status, message ?? string.Empty);
            }
        }
    }
}
