"""Loading of the shared library and the prototypes of its C interface."""

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Any, Optional

from . import _diagnostics

#: The major version of the C interface that this package is written against; within it,
#: functions are only ever added.
ABI_MAJOR = 0

if sys.platform == "win32":
    LIBRARY_NAME = "tamsel.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = "libtamsel.0.dylib"
else:
    LIBRARY_NAME = "libtamsel.so.0"

# Status codes of <TamselFacade/tamsel.h>.
OK = 0
ERROR_FACADE = 1
ERROR_LOGGER = 2
ERROR_CORE = 3
ERROR_NO_MEMORY = 4
ERROR_ARGUMENT = 5

_text = ctypes.c_char_p  # const uint16_t*: bytes of UTF-16-LE, or None for absent text
_size = ctypes.c_size_t
_status = ctypes.c_int
_handle = ctypes.c_void_p

LOG_FUNCTION = ctypes.CFUNCTYPE(
    ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_uint16), ctypes.c_size_t
)


#: The null logger: no callback.
NO_LOGGER = LOG_FUNCTION(0)

#: tamsel_log_record::answer before the logger answers: the entry is offered again.
NOT_REACHED = -1


class LogRecord(ctypes.Structure):
    """tamsel_log_record: one entry for the logger, and its answer."""

    _fields_ = [
        ("context", ctypes.c_void_p),
        ("is_warning", ctypes.c_int),
        ("text", ctypes.POINTER(ctypes.c_uint16)),
        ("length", ctypes.c_size_t),
        ("answer", ctypes.c_int),
    ]


#: tamsel_log_record_function, the record's address as an int.
LOG_RECORD_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class ManagerOptions(ctypes.Structure):
    """tamsel_manager_options."""

    _fields_ = [
        ("version", ctypes.c_uint),
        ("path", ctypes.c_char_p),
        ("path_length", ctypes.c_size_t),
        ("criteria", ctypes.c_void_p),
        ("logger", LOG_FUNCTION),
        ("logger_utf8", ctypes.c_void_p),
        ("context", ctypes.c_void_p),
        ("logger_record", LOG_RECORD_FUNCTION),
        ("path_utf16", _text),
        ("path_utf16_length", ctypes.c_size_t),
    ]


MANAGER_OPTIONS_VERSION = 1


class Assignment(ctypes.Structure):
    """tamsel_assignment: one name and state of a batch update."""

    _fields_ = [("name", _text), ("name_length", _size), ("value", ctypes.c_uint32)]


_PROTOTYPES = {
    "tamsel_version": (ctypes.c_uint32, []),
    "tamsel_last_error": (ctypes.POINTER(ctypes.c_uint16), [ctypes.POINTER(_size)]),
    "tamsel_logger_set_error": (_status, [_text, _size]),
    "tamsel_criteria_create": (_status, [ctypes.POINTER(_handle)]),
    "tamsel_criteria_destroy": (None, [_handle]),
    "tamsel_criteria_add": (
        _status, [_handle, _text, _size, ctypes.c_uint32, ctypes.POINTER(_size)]
    ),
    "tamsel_criteria_add_value": (_status, [_handle, _size, _text, _size]),
    "tamsel_manager_create": (
        _status,
        [_text, _size, _handle, LOG_FUNCTION, ctypes.c_void_p, ctypes.POINTER(_handle)],
    ),
    "tamsel_manager_options_init": (_status, [ctypes.POINTER(ManagerOptions), ctypes.c_uint]),
    "tamsel_manager_create_with_options": (
        _status, [ctypes.POINTER(ManagerOptions), ctypes.POINTER(_handle)]
    ),
    "tamsel_manager_set": (_status, [_handle, _text, _size, ctypes.c_uint32]),
    "tamsel_manager_set_many": (_status, [_handle, ctypes.POINTER(Assignment), _size]),
    "tamsel_manager_dispose": (_status, [_handle]),
    "tamsel_manager_destroy": (None, [_handle]),
    "tamsel_init_for_multithreading": (_status, []),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def candidates() -> list[str]:
    """Where the library is looked for, in order: $TAMSEL_LIBRARY alone when it is set,
    else the package's own folder, then the system's search path."""
    configured = os.environ.get("TAMSEL_LIBRARY")
    if configured:
        return [configured]
    beside = Path(__file__).resolve().parent / LIBRARY_NAME
    # The installed package holds a link to the library: load the file it leads to, so that
    # the library's $ORIGIN is its own folder, where a shared build's other libraries are.
    found = [str(beside.resolve())] if beside.exists() else []
    return found + [LIBRARY_NAME]


def library() -> ctypes.CDLL:
    """The loaded library with its prototypes set, loaded on first use (so that importing
    the package, and reading its documentation, needs no library)."""
    global _library
    if _library is not None:
        return _library
    with _lock:
        if _library is None:
            _library = _load()
    return _library


def _load() -> ctypes.CDLL:
    errors = []
    for path in candidates():
        try:
            loaded = ctypes.CDLL(path)
        except OSError as error:
            errors.append(f"{path}: {error}")
            continue
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(loaded, name)
            function.restype = result
            function.argtypes = arguments
        major = loaded.tamsel_version() // 10000
        if major != ABI_MAJOR:
            raise OSError(
                f"{path} has version {major}.x of the C interface; this package needs "
                f"{ABI_MAJOR}.x"
            )
        _diagnostics.install(loaded)
        return loaded
    raise OSError(
        "cannot load the TamselFacade library (set TAMSEL_LIBRARY to its path): "
        + "; ".join(errors)
    )


def encode(text: Optional[str]) -> tuple[Optional[bytes], int]:
    """Text as the C interface takes it: UTF-16-LE bytes and their length in code units.
    None is absent text (a null pointer), "" empty text (a non-null pointer, length 0).
    Lone surrogates pass through, as UTF-16 holds them."""
    if text is None:
        return None, 0
    if not isinstance(text, str):
        raise TypeError(f"expected str or None, got {type(text).__name__}")
    data = text.encode("utf-16-le", "surrogatepass")
    return data, len(data) // 2


def decode(pointer: Any, length: int) -> str:
    """UTF-16 text of `length` code units at `pointer`, exactly (NULs and lone surrogates
    included)."""
    if length == 0:
        return ""
    return ctypes.string_at(pointer, length * 2).decode("utf-16-le", "surrogatepass")


def last_error() -> str:
    """The message of the last error on this thread."""
    length = _size(0)
    pointer = library().tamsel_last_error(ctypes.byref(length))
    if not pointer:
        return ""
    return decode(pointer, length.value)
