"""The package's error type and the translation of the C interface's status codes."""

import enum
from typing import Optional

from . import _library


class Status(enum.Enum):
    """Why an operation failed: the C interface's status codes (``tamsel_status``)."""

    #: The facade refused the call; the message is the facade's own.
    FACADE = _library.ERROR_FACADE
    #: The host's logger failed (a Python logger's exception is raised as itself instead).
    LOGGER = _library.ERROR_LOGGER
    #: The core library raised an error; the message is its text.
    CORE = _library.ERROR_CORE


class TamselError(Exception):
    """An error reported by the facade or by the core library behind it.

    ``str(error)`` and :attr:`message` are the message exactly as the facade gives it, for
    example ``"Unknown criterion : 'Volume'"`` or ``"Object is disposed."``; :attr:`status`
    tells whose error it is.
    """

    #: The message, exactly as the facade or the core library gave it.
    message: str
    #: Whose error it is.
    status: Status

    def __init__(self, message: str, status: Status = Status.FACADE) -> None:
        super().__init__(message)
        self.message = message
        self.status = status

    def __str__(self) -> str:
        return self.message

    def __repr__(self) -> str:
        return f"TamselError({self.message!r}, {self.status!s})"


def check(status: int, logger_error: Optional[BaseException] = None) -> None:
    """Raises what a non-zero status means, with the calling thread's last error message.
    A failure of the host's logger raises the logger's own exception when there is one."""
    if status == _library.OK:
        return
    message = _library.last_error()
    if status == _library.ERROR_LOGGER and logger_error is not None:
        raise logger_error
    if status == _library.ERROR_NO_MEMORY:
        raise MemoryError(message)
    if status == _library.ERROR_ARGUMENT:
        raise ValueError(message)
    try:
        kind = Status(status)
    except ValueError:  # a code added by a later minor version
        kind = Status.FACADE
    raise TamselError(message, kind)
