"""The host's logger as an attack surface: it raises, calls back into the manager, closes
it, and blocks while several Python threads log at once."""

from __future__ import annotations

import ctypes
import itertools
import threading
import time

import pytest

import tamsel
from conftest import CONFIGURATION, Recorder, audio_criteria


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
    from tamsel import _manager

    error = HostError("from a core thread")
    session = _manager._Session(Raising(error))
    hooked = []
    monkeypatch.setattr(threading, "excepthook", hooked.append)
    text = (ctypes.c_uint16 * 4).from_buffer_copy("line".encode("utf-16-le"))
    results = []
    core = threading.Thread(target=lambda: results.append(session.callback(None, 1, text, 4)))
    core.start()
    core.join()
    assert results == [1]
    assert session.logger.entries == [(True, "line")]
    assert [args.exc_value for args in hooked] == [error]
    assert session.errors == {}
