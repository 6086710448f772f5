"""ParameterManager: one core-library connector for one configuration file."""

import ctypes
import os
import threading
import weakref
from typing import Callable, Iterable, Mapping, Optional, Union

from . import _library
from ._criterion import Criterion, check_state, literal_index
from ._errors import Status, TamselError, check

#: A logger: called with whether the entry is a warning, and the entry's text.
Logger = Callable[[bool, str], None]

#: A criterion's new state: its index, or one of its literals.
State = Union[int, str]

# The facade's refusal of an operation that would have to wait for another thread's call
# of the logger (which may be waiting for this thread).
_BUSY = "Another operation of this manager is inside the host's logger"


class _Session:
    """What the native side calls back into, and the bookkeeping of whose operation runs.

    It holds no reference to the ParameterManager, so that the manager can be collected
    while the library still holds the callback, which lives as long as the native handle.

    Operations of one manager never overlap: a thread waits for another's operation to
    end, except while that one is inside the logger, where waiting might never end (the
    logger may be waiting for this thread): then the call is refused as the facade refuses
    it. Calls made by the logger on the operation's own thread are nested, not overlaps.
    """

    def __init__(self, logger: Optional[Logger]) -> None:
        self.logger = logger
        self.condition = threading.Condition(threading.Lock())
        self.owner: Optional[int] = None  # the thread running an operation
        self.depth = 0  # its calls of the manager running (nested ones included)
        self.in_logger = 0  # its calls of the logger running
        # The first exception that the logger raised within the innermost native call of
        # the owner; only the owner's thread touches it.
        self.pending: Optional[BaseException] = None
        self.callback = _library.LOG_FUNCTION(self._entry) if logger is not None else None

    def enter(self) -> Optional[BaseException]:
        me = threading.get_ident()
        with self.condition:
            while self.owner is not None and self.owner != me:
                if self.in_logger:
                    raise TamselError(_BUSY)
                self.condition.wait()
            self.owner = me
            self.depth += 1
        saved, self.pending = self.pending, None
        return saved

    def leave(self, saved: Optional[BaseException]) -> Optional[BaseException]:
        error, self.pending = self.pending, saved
        with self.condition:
            self.depth -= 1
            if self.depth == 0:
                self.owner = None
                self.condition.notify_all()
        return error

    def _entry(self, context: int, is_warning: int, text: object, length: int) -> int:
        # Runs under the GIL that ctypes takes, on whichever thread the core logs from.
        # Nothing may leave it as an exception: that would unwind through C frames.
        try:
            return self._deliver(bool(is_warning), text, length)
        except BaseException:  # noqa: B036 - e.g. KeyboardInterrupt between statements
            return 1

    def _deliver(self, is_warning: bool, text: object, length: int) -> int:
        owned = threading.get_ident() == self.owner
        if owned:
            with self.condition:
                self.in_logger += 1
                self.condition.notify_all()  # waiters must give up, not wait for us
        try:
            assert self.logger is not None
            self.logger(is_warning, _library.decode(text, length))
            return 0
        except BaseException as error:  # noqa: B036 - it is re-raised after the call
            if owned:
                if self.pending is None:
                    self.pending = error
            self._give_message(error)
            if not owned:
                # A line of a core thread: no caller of ours waits for its outcome.
                threading.excepthook(
                    threading.ExceptHookArgs(
                        (type(error), error, error.__traceback__, threading.current_thread())
                    )
                )
            return 1
        finally:
            if owned:
                with self.condition:
                    self.in_logger -= 1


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


def _destroy(handle: ctypes.c_void_p, session: _Session) -> None:
    # The callback (in `session`) must outlive the handle: destroying may still log.
    _library.library().tamsel_manager_destroy(handle)
    del session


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
        configuration_file: Union[str, os.PathLike, None],
        criteria: Optional[Iterable[Criterion]],
        logger: Optional[Logger] = None,
    ) -> None:
        native = _library.library()
        if configuration_file is not None:
            configuration_file = os.fspath(configuration_file)
        self._literals: dict[Optional[str], tuple[Optional[str], ...]] = {}
        self._closed = False
        self._session = _Session(logger)
        handle = ctypes.c_void_p()
        list_handle = ctypes.c_void_p()
        if criteria is not None:
            criteria = list(criteria)
            check(native.tamsel_criteria_create(ctypes.byref(list_handle)))
        try:
            for criterion in criteria or ():
                if not isinstance(criterion, Criterion):
                    raise TypeError(f"criteria holds a {type(criterion).__name__}, not a Criterion")
                self._literals.setdefault(criterion.name, criterion.values)
                name, name_length = _library.encode(criterion.name)
                index = ctypes.c_size_t()
                check(
                    native.tamsel_criteria_add(
                        list_handle, name, name_length, criterion.initial, ctypes.byref(index)
                    )
                )
                for value in criterion.values:
                    data, size = _library.encode(value)
                    check(native.tamsel_criteria_add_value(list_handle, index, data, size))
            path, path_length = _library.encode(configuration_file)
            saved = self._session.enter()
            try:
                status = native.tamsel_manager_create(
                    path,
                    path_length,
                    list_handle,
                    self._session.callback or _library.LOG_FUNCTION(),  # null: no logger
                    None,
                    ctypes.byref(handle),
                )
            finally:
                error = self._session.leave(saved)
            check(status, error)
        finally:
            native.tamsel_criteria_destroy(list_handle)
        self._handle = handle
        self._release = weakref.finalize(self, _destroy, handle, self._session)

    def set(self, name: Optional[str], value: State) -> None:
        """Sets criterion `name` to `value` and has the core library apply its
        configurations (also when the state did not change).

        `value` is a state's index (0 to 4294967295, passed to the core bit for bit, so it
        need not name a literal) or one of the criterion's literals.

        Raises :class:`TamselError` ``"Unknown criterion : '<name>'"``, ``"Supplied
        criterion name is null"`` (for None) or ``"Object is disposed."``; ValueError when
        `value` is a literal that the criterion does not have, naming its choices.
        """
        index = self._state(name, value)
        data, size = _library.encode(name)
        self._call(_library.library().tamsel_manager_set, self._handle, data, size, index)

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
            data, size = _library.encode(name)
            names.append(data)
            slot.name, slot.name_length, slot.value = data, size, self._state(name, value)
        native = _library.library()
        self._call(native.tamsel_manager_set_many, self._handle, assignments, len(pairs))

    def close(self) -> None:
        """Releases the connector (the core library logs its last entry meanwhile).

        Idempotent. Afterwards every operation raises :class:`TamselError` ``"Object is
        disposed."``. Called by the logger within an operation, the release is carried out
        when the outermost operation returns. An exception of the logger during the release
        propagates; the manager is closed all the same.
        """
        saved = self._session.enter()  # may refuse, and then nothing is closed
        self._closed = True
        try:
            status = _library.library().tamsel_manager_dispose(self._handle)
        finally:
            error = self._session.leave(saved)
        check(status, error)

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._closed

    def __enter__(self) -> "ParameterManager":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def _call(self, function: Callable[..., int], *arguments: object) -> None:
        saved = self._session.enter()
        try:
            status = function(*arguments)
        finally:
            error = self._session.leave(saved)
        check(status, error)

    def _state(self, name: Optional[str], value: State) -> int:
        if not isinstance(value, str):
            return check_state(value)
        literals = self._literals.get(name)
        if literals is None or (self._closed and self._session.owner != threading.get_ident()):
            # The facade refuses the call for its name or for the release, before using the
            # state: its error is the one to raise.
            return 0
        return literal_index(name, literals, value)


def init_for_multithreading() -> None:
    """Tells the core library that managers will be used from several threads; call it
    once, before that (ParameterManager.InitForMultiThreading)."""
    check(_library.library().tamsel_init_for_multithreading())


def version() -> tuple[int, int, int]:
    """The version of the loaded library, as (major, minor, patch)."""
    number = _library.library().tamsel_version()
    return number // 10000, number // 100 % 100, number % 100
