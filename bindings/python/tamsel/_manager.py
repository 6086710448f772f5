"""ParameterManager: one core-library connector for one configuration file."""

import atexit
import ctypes
import functools
import os
import threading
import time
import weakref
from typing import Callable, Generator, Iterable, Mapping, Optional, Union

from . import _library
from ._criterion import Criterion, check_state, literal_index
from ._errors import check

_get_ident = threading.get_ident

#: A logger: called with whether the entry is a warning, and the entry's text.
Logger = Callable[[bool, str], None]

#: A criterion's new state: its index, or one of its literals.
State = Union[int, str]


class _Session:
    """What the native side calls back into: the logger's callback, and the passing of the
    logger's exception to the caller of the operation on whose thread it was raised.

    It holds no reference to the ParameterManager, so that the manager can be collected
    while the library still holds the callback, which lives as long as the native handle.
    The C interface has one manager's operations take turns (and refuses one while
    another thread's is inside the logger); a call that the logger makes on its own thread
    runs nested and takes the exception of its own logger calls before the outer one.

    Interrupts: CPython raises a pending KeyboardInterrupt (any exception of a signal
    handler) at the first instruction of a Python function that starts, and at loop edges
    and after calls; raised where nothing catches it inside a ctypes callback, it is printed
    and lost. So the callback starts no function: ctypes calls ``target``, a partial of the
    ``send`` of a server generator (_serve), which resumes after its ``yield``, inside a
    ``try``, and catches what is raised there. The native side passes a record whose answer
    stays "not reached" unless the entry reached the logger, and offers it again then; the
    interrupt is kept and raised to the caller when the native call returns.

    A generator cannot run twice at once, and the logger may call this manager, whose
    entries then arrive nested on the same thread (calls from different threads never
    overlap: see ILogger.h). So there is one server for each depth of nesting (`servers`),
    and a server points ``target`` at the next deeper one while it runs, and at the
    shallowest idle one when it is done.
    """

    def __init__(self, logger: Optional[Logger]) -> None:
        self.logger = logger
        # The logger's exceptions, by the thread it raised them on, until that thread's
        # call into the library returns and raises it; an interrupt (or an exception of the
        # callback's own code) under (thread,), which that call raises whatever its result.
        self.errors: dict[Union[int, tuple[int]], BaseException] = {}
        # The thread that exits the interpreter, once it does: other threads' operations
        # then wait for good (see _hold_at_exit).
        self.held_by: Optional[int] = None
        # The thread of each call into the library running, and an item for each thread
        # stopped for good in the callback (list.append and remove are atomic under the GIL).
        self.inside: list[int] = []
        self.parked: list[None] = []
        # Signal handlers run on the main thread only: an exception raised before the
        # callback knows its thread was raised there.
        self.main_key = (threading.main_thread().ident or 0,)
        self.servers: list[_Server] = []
        # Servers stopped by a second interrupt: each passes what it gets on to its
        # successor, and closing it would close that one too; one per such interrupt.
        self.retired: list[_Server] = []
        self.target = functools.partial(_not_served)
        # Makes the target call another server (a partial's state is its function and
        # arguments; typeshed does not list the method).
        self.point: Callable[[_Pointing], None] = getattr(self.target, "__setstate__")
        self.callback = None
        if logger is not None:
            self.renew()
            self.callback = _library.LOG_RECORD_FUNCTION(self.target)
        # Bound now: a manager released while the interpreter exits must not need the
        # module's globals, which may be gone by then.
        self.destroy_function = _library.library().tamsel_manager_destroy

    def renew(self) -> None:
        """Starts with a new server: also where the old ones may have been finalized (a
        manager collected in a cycle, whose parts are finalized in any order)."""
        first = self.new_server(0, levels=2)
        self.servers = [first]
        self.point(first.pointing)

    def new_server(self, depth: int, levels: int) -> "_Server":
        """A server, started (at its first yield), with successors ready `levels` deep."""
        server = _Server(depth)
        generator = _serve(self, server)
        next(generator)
        server.generator = generator
        server.pointing = (generator.send, (), None, None)
        if levels > 1:
            server.successor = self.new_server(depth, levels - 1)
        return server

    def serve(self, server: "_Server", address: Optional[int], me: int) -> None:
        """What `server` does with one call of the callback, on thread `me`."""
        successor = server.successor
        if successor is None or successor.successor is None:
            # A successor that took over from a stopped server: ready its own.
            if successor is None:
                server.successor = successor = self.new_server(server.depth, 2)
            else:
                successor.successor = self.new_server(server.depth, 1)
        if address is None:
            self.adopt(server)
            return
        depth = server.depth
        servers = self.servers
        if len(servers) <= depth + 1:
            servers.append(self.new_server(depth + 1, 2))
        # Before anything that may log nested (the logger calling this manager).
        self.point(servers[depth + 1].pointing)
        self.deliver(address, me)
        idle = server
        for outer in servers[:depth]:
            if outer.generator is not None and not outer.generator.gi_running:
                idle = outer
                break
        self.point(idle.pointing)

    def adopt(self, server: "_Server") -> None:
        """`server` takes the place of the one that an interrupt stopped and that passes
        the callback's calls on to it."""
        stopped = server.replaces
        if stopped is None:
            return
        server.replaces = None
        self.retired.append(stopped)
        for index, candidate in enumerate(self.servers):
            if candidate is stopped:
                self.servers[index] = server
        if self.target.func is stopped.pointing[0]:
            self.point(server.pointing)

    def deliver(self, address: int, me: int) -> None:
        record = _library.LogRecord.from_address(address)
        if self.held_by is not None and self.held_by != me:
            self.parked.append(None)
            self.park_at_exit()
        try:
            assert self.logger is not None
            self.logger(bool(record.is_warning), _library.decode(record.text, record.length))
            record.answer = 0
        except KeyboardInterrupt as interrupt:
            # Within the logger's own handling: the entry may not have been taken, so it is
            # not refused but offered again (which may show it twice).
            if me in self.inside:
                self.errors[(me,)] = interrupt
            else:
                self.hook(interrupt)
        except BaseException as error:  # noqa: B036 - it is re-raised after the call
            self._give_message(error)
            if me in self.inside:
                self.errors[me] = error
            else:
                # A line of a core thread: no caller of ours waits for its outcome.
                self.hook(error)
            record.answer = 1

    @staticmethod
    def hook(error: BaseException) -> None:
        threading.excepthook(
            threading.ExceptHookArgs(
                (type(error), error, error.__traceback__, threading.current_thread())
            )
        )

    def enter(self) -> int:
        """Counts the calling thread in for a call into the library; returns its ident."""
        if self.held_by is not None:
            self.park_at_exit()
        me = threading.get_ident()
        self.inside.append(me)
        return me

    def park_at_exit(self) -> None:
        """Once the interpreter exits, stops a thread other than the exiting one for good,
        here in Python: in the library, it would be stopped where it next takes the GIL."""
        if self.held_by is not None and self.held_by != threading.get_ident():
            threading.Event().wait()

    def leave(self, me: int) -> None:
        """Counts the thread out again."""
        self.inside.remove(me)

    def finish(self, me: int, status: int) -> None:
        """Raises what thread `me`'s call ended with: an interrupt kept for it, whatever the
        status; else the logger's exception that the call failed by, or the status's error.
        A logger's exception kept for a call that did not fail by it (the facade passed over
        the refusal) is dropped."""
        interrupt = self.errors.pop((me,), None)
        error = self.errors.pop(me, None)
        if interrupt is not None:
            raise interrupt
        check(status, error if status == _library.ERROR_LOGGER else None)

    @staticmethod
    def _give_message(error: BaseException) -> None:
        # The facade's message for the refusal, for hosts that read it (a Python caller gets
        # the exception itself). str() of an exception is the host's code and may fail.
        try:
            text = str(error) or type(error).__name__
        except BaseException:  # noqa: B036 - the refusal stands without its text
            text = type(error).__name__
        data, size = _library.encode(text)
        _library.library().tamsel_logger_set_error(data, size)


#: A partial's state that makes it call a server's send.
_Pointing = tuple[Callable[[Optional[int]], None], tuple[()], None, None]


class _Server:
    """One server generator and what the session keeps about it."""

    __slots__ = ("depth", "generator", "pointing", "successor", "replaces")

    def __init__(self, depth: int) -> None:
        self.depth = depth
        self.generator: Optional[Generator[None, Optional[int], None]] = None
        # The target's state that makes it call this server.
        self.pointing: _Pointing = (_not_served, (), None, None)
        # Takes over when this one is stopped (a second interrupt in its own handler).
        self.successor: Optional[_Server] = None
        # The stopped server that this one takes over from.
        self.replaces: Optional[_Server] = None


def _not_served(address: Optional[int]) -> None:
    """The target before it has a server: leaves the entry unanswered."""


def _serve(session: _Session, server: _Server) -> Generator[None, Optional[int], None]:
    """The callback's code: receives each record's address through send().

    Where CPython may raise a pending interrupt (RESUME after a plain yield, JUMP_BACKWARD,
    after a CALL, at the start of a called function), this is inside the inner try, whose
    handler only stores (STORE_SUBSCR, no check) and falls through to the loop's edge,
    which is inside the outer try. The outer handler, reached only by a second interrupt at
    that edge, stores too and passes every later call on to the successor with ``yield
    from``, whose resumption (RESUME 2, SEND, JUMP_BACKWARD_NO_INTERRUPT) checks nothing;
    the successor first receives None, and takes this server's place (_Session.adopt).
    GeneratorExit (close) passes through both, and ends the generator.
    """
    # Where the handlers keep what they catch: made beforehand, as the handlers allocate
    # nothing (an allocation may run the collector, and finalizers, which check too).
    key = session.main_key
    try:
        while True:
            try:
                key = session.main_key
                address = yield
                me = threading.get_ident()
                key = (me,)
                session.serve(server, address, me)
            except GeneratorExit:
                raise
            except BaseException as error:  # noqa: B036 - raised when the call returns
                session.errors[key] = error
    except GeneratorExit:
        raise
    except BaseException as error:  # noqa: B036 - as above
        session.errors[key] = error
        successor = server.successor
        successor.replaces = server  # type: ignore[union-attr]  # set before it serves
        yield from successor.generator  # type: ignore[union-attr, misc]


_live: "weakref.WeakSet[ParameterManager]" = weakref.WeakSet()


@atexit.register
def _hold_at_exit() -> None:
    # Threads that still run when the interpreter exits (daemon threads) are stopped where
    # they next take the GIL, such as in the logger's callback, by an unwinding of their
    # stack that the library's frames below it would stop, aborting the process. So other
    # threads stop for good at their next operation or callback, in Python, and the
    # exiting thread waits for the running operations to return or stop there. Its own
    # calls, in later atexit functions and finalizers, still run.
    me = threading.get_ident()
    managers = list(_live)
    for manager in managers:
        manager._session.held_by = me
    for manager in managers:
        manager._wait_for_running_operations(patience=1.0)


class ParameterManager:
    """The facade's parameter manager: registers criteria with a connector of the core
    library for one configuration file, starts it, and sets criteria's states.

    >>> with ParameterManager("examples/audio/audio.conf", criteria, logger=log) as manager:
    ...     manager.set("Mode", "Night")

    Each operation (construction, :meth:`set`, :meth:`set_many`, :meth:`close`) is one
    event: the core library's information lines that it causes reach ``logger`` as one
    entry, joined by line feeds, before the operation returns or raises; warnings reach it
    at once.

    The logger is called as ``logger(is_warning, text)``. It may be called on a thread of
    the core library, and may call this manager (the call runs nested) or close it (the
    release is carried out when the outermost operation returns). An exception that it
    raises reaches the caller of the operation as that same exception object (on a core
    thread, with no caller waiting, it goes to :func:`threading.excepthook`).

    Threads: the manager may be shared by threads; their operations run one at a time. An
    operation called by another thread while the logger runs within an operation is refused
    with :class:`TamselError` (the logger might be waiting for that thread).

    Raises :class:`TamselError` with the facade's message when construction fails
    (``"Supplied criterion list is null"`` for ``criteria=None``, ``"Supplied configuration
    file is null"`` for ``configuration_file=None``, ``"Criterion already added: 'Mode'"``,
    the core library's text when it cannot start, ...).
    """

    def __init__(
        self,
        configuration_file: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", None],
        criteria: Optional[Iterable[Criterion]],
        logger: Optional[Logger] = None,
    ) -> None:
        native = _library.library()
        path, path_length = _library.encode(_path_text(configuration_file))
        # Each criterion's name as the C interface takes it, and its literals' states: a
        # name is encoded once, not on every call. The first of two criteria of one name
        # stands (the facade refuses the second).
        self._criteria: dict[Optional[str], _Known] = {}
        self._closed = False
        self._session = _Session(logger)
        self._set = native.tamsel_manager_set
        handle = ctypes.c_void_p()
        list_handle = ctypes.c_void_p()
        if criteria is not None:
            criteria = list(criteria)
            check(native.tamsel_criteria_create(ctypes.byref(list_handle)))
        try:
            for criterion in criteria or ():
                if not isinstance(criterion, Criterion):
                    raise TypeError(f"criteria holds a {type(criterion).__name__}, not a Criterion")
                name, name_length = _library.encode(criterion.name)
                if criterion.name not in self._criteria:
                    self._criteria[criterion.name] = _Known(name, name_length, criterion.values)
                index = ctypes.c_size_t()
                check(
                    native.tamsel_criteria_add(
                        list_handle, name, name_length, criterion.initial, ctypes.byref(index)
                    )
                )
                for value in criterion.values:
                    data, size = _library.encode(value)
                    check(native.tamsel_criteria_add_value(list_handle, index, data, size))
            options = _library.ManagerOptions()
            check(native.tamsel_manager_options_init(
                ctypes.byref(options), _library.MANAGER_OPTIONS_VERSION))
            options.path_utf16, options.path_utf16_length = path, path_length
            options.criteria = list_handle
            if self._session.callback is not None:
                options.logger_record = self._session.callback
            me = self._session.enter()
            try:
                status = native.tamsel_manager_create_with_options(
                    ctypes.byref(options), ctypes.byref(handle))
            finally:
                self._session.leave(me)
            self._session.finish(me, status)
        finally:
            native.tamsel_criteria_destroy(list_handle)
        self._handle = handle
        _live.add(self)

    def __del__(self) -> None:
        # A manager never closed is released when it is collected, also in a cycle with its
        # logger (as a bound method of its owner, say): no registry of finalizers holds the
        # logger. At exit, a manager that a thread is still using is still referenced by
        # that thread, so it is never released under a running operation.
        handle = self.__dict__.get("_handle")
        if handle is not None:
            del self._handle
            session = self._session
            if session.callback is not None:
                # In a cycle, the servers may have been finalized before this. (Late in the
                # interpreter's exit, when the module's globals are gone, it cannot be done;
                # the release goes ahead all the same.)
                try:
                    session.renew()
                except Exception:  # noqa: BLE001 - see above
                    pass
            session.destroy_function(handle)
            # An interrupt during the release has no caller to reach but this finalizer's
            # (which Python reports as ignored, as for any finalizer).
            interrupt = session.errors.pop(session.main_key, None)
            if interrupt is not None:
                raise interrupt

    def set(self, name: Optional[str], value: State) -> None:
        """Sets criterion `name` to `value` and has the core library apply its
        configurations (also when the state did not change).

        `value` is a state's index (0 to 4294967295, passed to the core bit for bit, so it
        need not name a literal) or one of the criterion's literals.

        Raises :class:`TamselError` ``"Unknown criterion : '<name>'"``, ``"Supplied
        criterion name is null"`` (for None) or ``"Object is disposed."``; ValueError when
        `value` is a literal that the criterion does not have, naming its choices.
        """
        known = self._criteria.get(name)
        if type(value) is int and 0 <= value <= 0xFFFFFFFF:
            index = value
        else:
            index = self._state(name, value, known)
        if known is None:
            data, size = _library.encode(name)
        else:
            data, size = known.name, known.length
        session = self._session
        # enter() and leave(), written out: this is the call a host makes most.
        if session.held_by is not None:
            session.park_at_exit()
        me = _get_ident()
        session.inside.append(me)
        try:
            status = self._set(self._handle, data, size, index)
        finally:
            session.inside.remove(me)
        if status or session.errors:
            session.finish(me, status)

    def set_many(
        self, values: Union[Mapping[Optional[str], State], Iterable[tuple[Optional[str], State]]]
    ) -> None:
        """Sets several criteria as one update: one operation, one event, and one
        application of the configurations, after every state is set in order.

        `values` maps names to states (an index or a literal, as for :meth:`set`), or is a
        sequence of ``(name, state)`` pairs, where the later of two pairs for one name
        stands. Every name is checked first: when one is unknown (or None), nothing is set
        and the error is the one :meth:`set` would raise for it. Nothing is set or applied
        for an empty update.
        """
        pairs = list(values.items() if isinstance(values, Mapping) else values)
        assignments = (_library.Assignment * max(len(pairs), 1))()
        names = []  # keeps the encoded names alive through the call
        for slot, (name, value) in zip(assignments, pairs):
            known = self._criteria.get(name)
            data, size = _library.encode(name) if known is None else (known.name, known.length)
            names.append(data)
            slot.name, slot.name_length, slot.value = data, size, self._state(name, value, known)
        native = _library.library()
        self._call(native.tamsel_manager_set_many, self._handle, assignments, len(pairs))

    def close(self) -> None:
        """Releases the connector (the core library logs its last entry meanwhile).

        Idempotent. Afterwards every operation raises :class:`TamselError` ``"Object is
        disposed."``. Called by the logger within an operation, the release is carried out
        when the outermost operation returns. An exception of the logger during the release
        propagates; the manager is closed all the same.
        """
        me = self._session.enter()
        self._closed = True
        try:
            status = _library.library().tamsel_manager_dispose(self._handle)
        finally:
            self._session.leave(me)
        self._session.finish(me, status)

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._closed

    def __enter__(self) -> "ParameterManager":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def _call(self, function: Callable[..., int], *arguments: object) -> None:
        me = self._session.enter()
        try:
            status = function(*arguments)
        finally:
            self._session.leave(me)
        self._session.finish(me, status)

    def _wait_for_running_operations(self, patience: float) -> None:
        # For at most `patience` seconds: a host's logger may block.
        session = self._session
        deadline = time.monotonic() + patience
        while len(session.inside) > len(session.parked) and time.monotonic() < deadline:
            time.sleep(0.001)

    def _state(self, name: Optional[str], value: object, known: Optional["_Known"]) -> int:
        if not isinstance(value, str):
            return check_state(value)
        if known is None or self._closed:
            # The facade refuses the call for its name or for the release, before using the
            # state: its error is the one to raise.
            return 0
        index = known.states.get(value)
        return literal_index(name, known.literals, value) if index is None else index


class _Known:
    """A registered criterion: its name as the C interface takes it, and its literals."""

    __slots__ = ("name", "length", "literals", "states")

    def __init__(self, name: Optional[bytes], length: int,
                 literals: tuple[Optional[str], ...]) -> None:
        self.name = name
        self.length = length
        self.literals = literals
        # A literal's state is the index of its first occurrence.
        self.states = {literal: index for index, literal in reversed(list(enumerate(literals)))}


def _path_text(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", None]
               ) -> Optional[str]:
    """The configuration file's path as text whose UTF-8 form is the path's bytes exactly
    (os.fsencode), which is what the core library opens; None stays absent. A path that
    this cannot hold exactly is refused, rather than opening another file."""
    if path is None:
        return None
    data = os.fsencode(path)
    if b"\0" in data:
        raise ValueError(f"the configuration file's path holds a NUL byte: {path!r}")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError(
            f"the configuration file's path is not UTF-8 ({path!r}); this version of the C "
            f"interface takes a path as UTF-8 text, so it cannot name that file exactly"
        ) from None


def init_for_multithreading() -> None:
    """Tells the core library that managers will be used from several threads; call it
    once, before that (ParameterManager.InitForMultiThreading)."""
    check(_library.library().tamsel_init_for_multithreading())


def version() -> tuple[int, int, int]:
    """The version of the loaded library, as (major, minor, patch)."""
    number = _library.library().tamsel_version()
    return number // 10000, number // 100 % 100, number % 100
