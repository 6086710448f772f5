"""TamselFacade for Python: the facade's parameter manager through its C interface.

Describe the selection criteria, start a manager on a configuration file of the core
library, and set the criteria's states; the core library's log reaches a logger of yours::

    import tamsel

    criteria = [tamsel.Criterion("Mode", ["Day", "Night"], initial=0),
                tamsel.Criterion("Output", ["Speaker", "Headset"])]

    def log(is_warning: bool, text: str) -> None:
        print("warning:" if is_warning else "info:", text)

    with tamsel.ParameterManager("examples/audio/audio.conf", criteria, logger=log) as manager:
        manager.set("Mode", 1)              # a state's index
        manager.set("Output", "Headset")    # or its literal
        manager.set_many({"Mode": "Day", "Output": "Speaker"})  # one update, one apply

Errors of the facade and of the core library are :class:`TamselError`, with the facade's
message exactly; an exception of your logger reaches the caller as itself. To send the log
to Python's logging instead, pass ``logger=tamsel.logging_logger()``.

The shared library (libtamsel.so.0) is looked for, on first use, at $TAMSEL_LIBRARY, then in
this package's folder (where the wheel has it), then on the system's search path. Pure Python on ctypes; text passes
as UTF-16, so every Python string (NULs included) arrives as it is.
"""

from ._criterion import Criterion
from ._errors import Status, TamselError
from ._logging_adapter import logging_logger
from ._manager import Logger, ParameterManager, State, init_for_multithreading, version
from ._version import __version__

__all__ = [
    "Criterion",
    "Logger",
    "ParameterManager",
    "State",
    "Status",
    "TamselError",
    "__version__",
    "init_for_multithreading",
    "logging_logger",
    "version",
]
