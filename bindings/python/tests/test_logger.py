"""The host's logger as an attack surface: it raises, calls back into the manager, closes
it, and blocks while several Python threads log at once."""

from __future__ import annotations

import ctypes
import itertools
import json
import os
import subprocess
import sys
import threading
import time

import pytest

import tamsel
from conftest import CONFIGURATION, SOURCE, Recorder, audio_criteria


class HostError(Exception):
    pass


class Interrupt(BaseException):
    """Not an Exception: the callback must stop it too."""


class Unprintable(Exception):
    def __str__(self) -> str:
        raise RuntimeError("no text")


class Raising(Recorder):
    """Records entries; raises `error` for each entry that `when` picks."""

    def __init__(self, error: BaseException, when=lambda text: True) -> None:
        super().__init__()
        self.error, self.when = error, when

    def __call__(self, is_warning: bool, text: str) -> None:
        super().__call__(is_warning, text)
        if self.when(text):
            raise self.error


@pytest.mark.parametrize("error", [HostError("refused"), HostError(), Interrupt("stop"),
                                   KeyboardInterrupt(), Unprintable()], ids=repr)
def test_the_loggers_exception_reaches_the_caller_as_itself(error) -> None:
    logger = Raising(error, when=lambda text: not text.startswith("Loaded"))
    manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger)
    for call in (lambda: manager.set("Mode", 1), lambda: manager.set_many({"Call": "Active"}),
                 manager.close):
        with pytest.raises(type(error)) as raised:
            call()
        assert raised.value is error
    assert manager.closed
    with pytest.raises(tamsel.TamselError, match="^Object is disposed.$"):
        manager.set("Mode", 0)


def test_the_loggers_exception_during_construction_reaches_the_caller() -> None:
    error = HostError("no start")
    with pytest.raises(HostError) as raised:
        tamsel.ParameterManager(CONFIGURATION, audio_criteria(), Raising(error))
    assert raised.value is error


def test_after_a_refused_entry_the_manager_goes_on(recorder: Recorder) -> None:
    refuse = [True]

    def logger(is_warning: bool, text: str) -> None:
        recorder(is_warning, text)
        if refuse[0] and "'Mode' set to Night" in text:
            raise HostError("once")

    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger) as manager:
        with pytest.raises(HostError):
            manager.set("Mode", "Night")
        refuse[0] = False
        manager.set("Output", "Headset")
        # The refused entry is offered again, in front of the next one.
        lines = recorder.lines()
        assert lines.count("Criterion 'Mode' set to Night") == 2
        assert "Criterion 'Output' set to Headset" in lines


def test_an_interrupt_of_the_logger_offers_the_entry_again_instead_of_refusing_it(
        recorder: Recorder) -> None:
    interrupt = KeyboardInterrupt()
    pending = [interrupt]

    def logger(is_warning: bool, text: str) -> None:
        recorder(is_warning, text)
        if pending and "'Mode' set to Night" in text:
            raise pending.pop()

    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger) as manager:
        recorder.take()
        with pytest.raises(KeyboardInterrupt) as raised:
            manager.set("Mode", "Night")
        assert raised.value is interrupt
        # Offered again at once, and taken: not refused, so not offered with the next entry.
        assert recorder.lines().count("Criterion 'Mode' set to Night") == 2
        manager.set("Output", "Headset")
        assert "Criterion 'Mode' set to Night" not in recorder.lines()


def test_the_logger_may_call_the_manager_which_runs_nested(recorder: Recorder) -> None:
    holder = {}

    def logger(is_warning: bool, text: str) -> None:
        recorder(is_warning, text)
        if text.startswith("Criterion 'Mode' set to Night"):
            holder["manager"].set("Output", "Headset")
            holder["manager"].set_many({"Call": "Ringing"})
            with pytest.raises(ValueError):
                holder["manager"].set("Call", "Hold")

    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger) as manager:
        holder["manager"] = manager
        manager.set("Mode", "Night")
        manager.set("Mode", "Night")  # and again: nested calls leave nothing behind
    entries = [text.split("\n")[0] for _, text in recorder.take()]
    assert entries[1:4] == ["Criterion 'Mode' set to Night", "Criterion 'Output' set to Headset",
                            "Criterion 'Call' set to Ringing"]


def test_a_nested_calls_logger_error_reaches_the_nested_caller_first() -> None:
    error = HostError("inner")
    seen = []
    holder = {}

    def logger(is_warning: bool, text: str) -> None:
        if text.startswith("Criterion 'Output'"):
            raise error
        if text.startswith("Criterion 'Mode'") and not seen:
            try:
                holder["manager"].set("Output", 1)
            except HostError as caught:
                seen.append(caught)
                raise

    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger) as manager:
        holder["manager"] = manager
        with pytest.raises(HostError) as raised:
            manager.set("Mode", 1)
    assert seen == [error] and raised.value is error


def test_the_logger_may_close_the_manager(recorder: Recorder) -> None:
    holder = {}

    def logger(is_warning: bool, text: str) -> None:
        recorder(is_warning, text)
        if text.startswith("Criterion 'Mode'"):
            holder["manager"].close()
            holder["manager"].close()

    manager = tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger)
    holder["manager"] = manager
    manager.set("Mode", 1)  # the release is carried out as this call returns
    assert manager.closed
    assert recorder.take()[-1][1].startswith("Stopped engine")
    with pytest.raises(tamsel.TamselError, match="^Object is disposed.$"):
        manager.set("Mode", "Day")
    manager.close()


def test_a_slow_logger_shared_by_threads_loses_no_line() -> None:
    recorder = Recorder()

    def slow(is_warning: bool, text: str) -> None:
        time.sleep(0.001)
        recorder(is_warning, text)

    threads, rounds = 6, 20
    errors = []

    def host(index: int) -> None:
        try:
            with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), slow) as manager:
                for round_ in range(rounds):
                    manager.set("Call", round_ + 1)  # a new state each time: one line each
        except BaseException as error:  # reported below, with the thread's failure
            errors.append(error)

    tamsel.init_for_multithreading()
    workers = [threading.Thread(target=host, args=(index,)) for index in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert errors == []
    lines = recorder.lines()
    assert sum(line.startswith("Criterion 'Call' set to") for line in lines) == threads * rounds
    assert sum(line.startswith("Stopped engine") for line in lines) == threads


def test_threads_sharing_a_manager_take_turns_or_are_refused_while_the_logger_runs() -> None:
    recorder = Recorder()
    release = threading.Event()

    def logger(is_warning: bool, text: str) -> None:
        recorder(is_warning, text)
        if text.startswith("Criterion 'Mode'"):
            # Waits for a thread that calls this manager: that call is refused, not waited
            # for (which would never end).
            other = threading.Thread(target=call_from_other)
            other.start()
            other.join()
            release.set()

    refusals = []

    def call_from_other() -> None:
        try:
            manager.set("Output", 1)
        except tamsel.TamselError as error:
            refusals.append(error.message)

    with tamsel.ParameterManager(CONFIGURATION, audio_criteria(), logger) as manager:
        manager.set("Mode", 1)
        assert release.is_set()
        assert refusals == ["Another operation of this manager is inside the host's logger"]

        outcomes = []
        states = itertools.count(10)  # a new state for each call: one line for each

        def host() -> None:
            for _ in range(30):
                try:
                    manager.set("Call", next(states))
                    outcomes.append("set")
                except tamsel.TamselError as error:
                    outcomes.append(error.message)

        workers = [threading.Thread(target=host) for _ in range(4)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        assert len(outcomes) == 120
        assert set(outcomes) <= {"set", refusals[0]}
    assert sum(line.startswith("Criterion 'Call' set to ")
               for line in recorder.lines()) == outcomes.count("set")


def test_a_line_from_a_thread_no_operation_waits_on_goes_to_the_excepthook(monkeypatch) -> None:
    # The bundled engine logs on the caller's thread only; a core that logs from threads of
    # its own calls the logger where no operation of this manager runs.
    from tamsel import _library, _manager

    error = HostError("from a core thread")
    session = _manager._Session(Raising(error))
    hooked = []
    monkeypatch.setattr(threading, "excepthook", hooked.append)
    text = (ctypes.c_uint16 * 4).from_buffer_copy("line".encode("utf-16-le"))
    record = _library.LogRecord(None, 1, ctypes.cast(text, ctypes.POINTER(ctypes.c_uint16)), 4,
                                _library.NOT_REACHED)
    assert session.callback is not None
    callback = session.callback
    core = threading.Thread(target=lambda: callback(ctypes.addressof(record)))
    core.start()
    core.join()
    assert record.answer == 1
    assert session.logger.entries == [(True, "line")]
    assert [args.exc_value for args in hooked] == [error]
    assert session.errors == {}


# SIGINT arrives again and again while the core logs. The host's own loop catches the
# interrupts at three levels, so that one landing in its handlers or loop edges (which it
# cannot protect completely) does not end it early.
INTERRUPT_STORM = """
import json, os, signal, subprocess, sys, time
sys.path.insert(0, {package!r})
import tamsel

criteria = [tamsel.Criterion("Mode", ["Day", "Night"]),
            tamsel.Criterion("Output", ["Speaker", "Headset"]),
            tamsel.Criterion("Call", ["Idle", "Ringing", "Active"])]
texts = []
manager = tamsel.ParameterManager({configuration!r}, criteria, lambda w, text: texts.append(text))
sender = subprocess.Popen([sys.executable, "-c", {sender!r}, str(os.getpid()), {duration!r}])
taken, refusals, interrupts, state = [], [], 0, 2
# Until a while after the sender's last signal. (Nothing here may hold a lock: an interrupt
# between taking and giving it back would keep it taken.)
end = time.monotonic() + {duration} + 0.5

def storming():
    return time.monotonic() < end

while storming():
    try:
        while storming():
            try:
                while storming():
                    try:
                        while storming():
                            state += 1
                            manager.set("Call", state)
                            taken.append(state)
                    except KeyboardInterrupt:
                        interrupts += 1
                    except tamsel.TamselError as error:
                        refusals.append(error.message)
            except KeyboardInterrupt:
                interrupts += 1
    except KeyboardInterrupt:
        interrupts += 1
sender.wait()
lines = {{line for text in texts for line in text.split("\\n")}}
missing = [n for n in taken if "Criterion 'Call' set to %d" % n not in lines]
print(json.dumps({{"calls": state - 2, "taken": len(taken), "interrupts": interrupts,
                  "refusals": refusals, "missing": missing[:20], "missed": len(missing)}}))
"""

# Sends SIGINT to the process given, every half millisecond or so, for the seconds given.
SIGINT_SENDER = """
import os, signal, sys, time
pid, end = int(sys.argv[1]), time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    os.kill(pid, signal.SIGINT)
    time.sleep(0.0005)
"""


def test_an_interrupt_during_the_loggers_call_reaches_the_caller_and_loses_no_entry() -> None:
    duration = 2.0 * float(os.environ.get("TAMSEL_STRESS_SCALE", "1"))
    script = INTERRUPT_STORM.format(package=str(SOURCE / "bindings" / "python"),
                                    configuration=CONFIGURATION, sender=SIGINT_SENDER,
                                    duration=str(duration))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=30 + 20 * duration)
    assert result.returncode == 0, result.stderr[-3000:]
    outcome = json.loads(result.stdout)
    assert "Exception ignored" not in result.stderr, result.stderr[-3000:]
    assert outcome["refusals"] == [] and outcome["missed"] == 0, outcome
    assert outcome["interrupts"] >= 1 and outcome["taken"] >= 1, outcome
