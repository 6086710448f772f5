"""Fixtures of the Python package's tests: the bundled engine on the audio example."""

from __future__ import annotations

import os
import sys
import threading
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(SOURCE / "bindings" / "python"))

import tamsel  # noqa: E402

CONFIGURATION = os.environ.get(
    "TAMSEL_TEST_CONFIGURATION", str(SOURCE / "examples" / "audio" / "audio.conf")
)


def audio_criteria() -> list[tamsel.Criterion]:
    """The criteria that audio.conf needs."""
    return [
        tamsel.Criterion("Mode", ["Day", "Night"]),
        tamsel.Criterion("Output", ["Speaker", "Headset"]),
        tamsel.Criterion("Call", ["Idle", "Ringing", "Active"]),
    ]


class Recorder:
    """A logger that keeps every entry, from any thread."""

    def __init__(self) -> None:
        self.entries: list[tuple[bool, str]] = []
        self.lock = threading.Lock()

    def __call__(self, is_warning: bool, text: str) -> None:
        with self.lock:
            self.entries.append((is_warning, text))

    def take(self) -> list[tuple[bool, str]]:
        with self.lock:
            taken, self.entries = self.entries, []
        return taken

    def lines(self) -> list[str]:
        return [line for _, text in self.take() for line in text.split("\n")]


@pytest.fixture
def recorder() -> Recorder:
    return Recorder()


@pytest.fixture
def manager(recorder: Recorder):
    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger=recorder) as started:
        recorder.take()
        yield started
