"""The library's diagnostic reports, routed to Python's logging.

What the library cannot raise as an error (an entry your logger refused twice, and that is
dropped; an error of a release that cannot propagate) is a report: each one reaches the
``tamsel`` logger (``logging.getLogger("tamsel")``) as a WARNING record. Configure that
logger as any other; without a configuration, logging's last resort prints warnings to
standard error, as the library itself would.
"""

from __future__ import annotations

import atexit
import ctypes
import logging

LOGGER = logging.getLogger("tamsel")

# tamsel_diagnostics_function: the report as UTF-8 bytes with their length.
DIAGNOSTICS_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


def _report(context: object, message: int, length: int) -> None:
    del context
    try:
        LOGGER.warning("%s", ctypes.string_at(message, length).decode("utf-8", "replace"))
    except BaseException:  # noqa: BLE001 - nothing may unwind into the library
        pass


# Kept for as long as the library may call it: the handler is installed for the process.
_HANDLER = DIAGNOSTICS_FUNCTION(_report)


def install(library: ctypes.CDLL) -> None:
    """Routes the library's reports to the ``tamsel`` logger until the interpreter exits,
    when standard error takes them again (a report made while Python shuts down must not
    call into it)."""
    function = library.tamsel_set_diagnostics_handler
    function.restype = None
    function.argtypes = [DIAGNOSTICS_FUNCTION, ctypes.c_void_p]
    function(_HANDLER, None)
    # A null function pointer: standard error again. (typeshed knows no argument-less form.)
    atexit.register(function, DIAGNOSTICS_FUNCTION(), None)  # type: ignore[call-overload]
