"""The release of a manager never closed: when it is collected, in a cycle with its logger
too, and at interpreter exit while another thread still uses it."""

from __future__ import annotations

import gc
import os
import subprocess
import sys
import textwrap
import weakref

import pytest

import tamsel
from conftest import CONFIGURATION, SOURCE, audio_criteria


class Host:
    """Owns a manager whose logger is one of its own methods: the usual way to write it,
    and a cycle (host -> manager -> logger -> host)."""

    stopped = 0

    def __init__(self) -> None:
        self.manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), self.log)

    def log(self, is_warning: bool, text: str) -> None:
        if text.startswith("Stopped engine"):
            Host.stopped += 1


def test_a_manager_in_a_cycle_with_its_logger_is_released_by_the_collector() -> None:
    Host.stopped = 0
    hosts = [Host() for _ in range(20)]
    for host in hosts:
        host.manager.set("Mode", 1)
    alive = [weakref.ref(host) for host in hosts]
    del hosts, host
    gc.collect()
    assert [ref for ref in alive if ref() is not None] == []
    assert Host.stopped == 20  # each released, its last entry delivered


# A thread is inside an operation of a manager that no one closed when the interpreter
# exits: the release must not run under it (a use after free of the native manager).
EXIT_RACE = """
import sys, threading
sys.path.insert(0, {package!r})
import tamsel

criteria = [tamsel.Criterion("Mode", ["Day", "Night"]),
            tamsel.Criterion("Output", ["Speaker", "Headset"]),
            tamsel.Criterion("Call", ["Idle", "Ringing", "Active"])]
inside = threading.Event()

def log(is_warning, text):
    if text.startswith("Stopped engine"):
        print("released", flush=True)
    elif {block!r} and text.startswith("Criterion"):
        inside.set()
        threading.Event().wait()   # the operation stays inside the logger
    else:
        inside.set()

manager = tamsel.ParameterManager({configuration!r}, criteria, log)

def run():
    state = 0
    while True:
        state ^= 1
        manager.set("Mode", state)

threading.Thread(target=run, daemon=True).start()
inside.wait()
print("exiting", flush=True)
"""


@pytest.mark.parametrize("block", [True, False], ids=["inside the logger", "calling set"])
def test_exit_never_releases_a_manager_under_a_running_operation(block: bool) -> None:
    script = EXIT_RACE.format(package=str(SOURCE / "bindings" / "python"), block=block,
                              configuration=CONFIGURATION)
    # The thread stopped for good at exit keeps what it holds: the interpreter's memory,
    # not a leak for the sanitizer to report here (a use after free it still reports).
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    # A few tries of the race, fewer where everything is slow (memcheck sets the scale).
    tries = max(1, round(5 * float(os.environ.get("TAMSEL_STRESS_SCALE", "1"))))
    for _ in range(1 if block else tries):
        result = subprocess.run([sys.executable, "-c", script], capture_output=True,
                                text=True, timeout=30, env=env)
        assert result.returncode == 0, result.stderr
        assert "AddressSanitizer" not in result.stderr and "runtime error" not in result.stderr
        assert result.stdout == "exiting\n", result.stdout
