"""The library's reports reach the ``tamsel`` logger, not standard error."""

from __future__ import annotations

import logging

import pytest

import tamsel
from conftest import CONFIGURATION, audio_criteria


class Refusal(Exception):
    pass


def test_a_dropped_entry_is_a_warning_of_the_tamsel_logger(caplog, capfd) -> None:
    refusing = False

    def logger(is_warning: bool, text: str) -> None:
        if refusing:
            raise Refusal(text)

    manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger)
    capfd.readouterr()
    caplog.set_level(logging.WARNING, logger="tamsel")
    refusing = True
    # Refused once, the entry is kept for the next operation; refused again, it is dropped.
    for value in ("Night", "Day"):
        with pytest.raises(Refusal):
            manager.set("Mode", value)
    refusing = False
    manager.close()

    dropped = [record for record in caplog.records if "bytes are dropped" in record.getMessage()]
    assert len(dropped) == 1
    assert dropped[0].name == "tamsel" and dropped[0].levelno == logging.WARNING
    assert capfd.readouterr().err == ""
