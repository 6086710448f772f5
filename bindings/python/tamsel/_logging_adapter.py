"""The manager's log entries through Python's logging."""

import logging

from ._manager import Logger


def logging_logger(name: str = "tamsel") -> Logger:
    """A logger for :class:`ParameterManager` that passes each entry to
    ``logging.getLogger(name)``: warnings at WARNING, information at INFO, the entry's text
    as the record's message (an entry of several lines stays one record).

    >>> manager = ParameterManager("audio.conf", criteria, logger=logging_logger())
    """
    target = logging.getLogger(name)

    def log(is_warning: bool, text: str) -> None:
        # The text is the message itself, never a format: a "%" in it stays as it is.
        target.log(logging.WARNING if is_warning else logging.INFO, text)

    return log
