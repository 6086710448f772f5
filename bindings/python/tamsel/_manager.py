"""ParameterManager: one core-library connector for one configuration file."""

import atexit
import ctypes
import os
import threading
import time
import weakref
from typing import Callable, Iterable, Mapping, Optional, Union

from . import _library
from ._criterion import Criterion, check_state, literal_index
from ._errors import check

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
    """

    def __init__(self, logger: Optional[Logger]) -> None:
        self.logger = logger
        # The logger's exceptions, by the thread it raised them on, until that thread's
        # call into the library returns and raises it.
        self.errors: dict[int, BaseException] = {}
        # The thread that exits the interpreter, once it does: other threads' operations
        # then wait for good (see _hold_at_exit).
        self.held_by: Optional[int] = None
        # The thread of each call into the library running, and an item for each thread
        # stopped for good in the callback (list.append and remove are atomic under the GIL).
        self.inside: list[int] = []
        self.parked: list[None] = []
        self.callback = _library.LOG_FUNCTION(self._entry) if logger is not None else None
        # Bound now: a manager released while the interpreter exits must not need the
        # module's globals, which may be gone by then.
        self.destroy_function = _library.library().tamsel_manager_destroy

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

    def error(self, me: int, status: int) -> Optional[BaseException]:
        """The logger's exception that thread `me`'s call failed by, if it did; one kept for
        a call that did not fail by it (the facade passed over the refusal) is dropped."""
        error = self.errors.pop(me, None)
        return error if status == _library.ERROR_LOGGER else None

    def _entry(self, context: int, is_warning: int, text: object, length: int) -> int:
        # Runs under the GIL that ctypes takes, on whichever thread the core logs from.
        # Nothing may leave it as an exception: that would unwind through C frames.
        try:
            return self._deliver(bool(is_warning), text, length)
        except BaseException:  # noqa: B036 - e.g. KeyboardInterrupt between statements
            return 1

    def _deliver(self, is_warning: bool, text: object, length: int) -> int:
        if self.held_by is not None and self.held_by != threading.get_ident():
            self.parked.append(None)
            self.park_at_exit()
        try:
            assert self.logger is not None
            self.logger(is_warning, _library.decode(text, length))
            return 0
        except BaseException as error:  # noqa: B036 - it is re-raised after the call
            me = threading.get_ident()
            self._give_message(error)
            if me in self.inside:
                self.errors[me] = error
            else:
                # A line of a core thread: no caller of ours waits for its outcome.
                threading.excepthook(
                    threading.ExceptHookArgs(
                        (type(error), error, error.__traceback__, threading.current_thread())
                    )
                )
            return 1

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
            me = self._session.enter()
            try:
                status = native.tamsel_manager_create(
                    path,
                    path_length,
                    list_handle,
                    self._session.callback or _library.NO_LOGGER,
                    None,
                    ctypes.byref(handle),
                )
            finally:
                self._session.leave(me)
            check(status, self._session.error(me, status))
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
            self._session.destroy_function(handle)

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
        me = session.enter()
        try:
            status = self._set(self._handle, data, size, index)
        finally:
            session.inside.remove(me)  # leave(), written out: the call a host makes most
        if status or session.errors:
            check(status, session.error(me, status))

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
        check(status, self._session.error(me, status))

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
        check(status, self._session.error(me, status))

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
