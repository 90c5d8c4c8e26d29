"""The Virtualizer object: configuration, parameters, the deferred block, process() and its lock."""
import sys
import threading
import time

import numpy as np
import pytest

import orla
from conftest import noise


def test_parameter_table_names_every_parameter_with_its_default():
    count = len(orla.PARAMETERS)
    assert [p.id for p in orla.PARAMETERS] == list(range(count))
    assert all(p.name.isidentifier() for p in orla.PARAMETERS)
    assert len({p.name for p in orla.PARAMETERS}) == count
    v = orla.Virtualizer(48000, 2, 2)
    with pytest.raises(ValueError):  # the table ends where the library's ids end
        v.get(count)
    assert [p.read_back_default for p in orla.PARAMETERS] == [v.get(p.id) for p in orla.PARAMETERS]
    assert orla.PARAMETERS[13].name == "surround_level" and orla.PARAMETERS[13].option == "surround-level"
    assert orla.PARAMETERS[2].default == pytest.approx(-6.0206, abs=1e-4)  # a fresh object's 0.5


@pytest.mark.parametrize("rate, inputs, outputs, reason", [
    (48000, 3, 2, "refused 3 input and 2 output channels at 48000 Hz"),
    (44100, 6, 1, "refused 6 input and 1 output channels"),
    (48000, 8, 2, "refused 8 input"),
])
def test_refused_configuration_raises_with_the_reason(rate, inputs, outputs, reason):
    with pytest.raises(ValueError, match=reason):
        orla.Virtualizer(rate, inputs, outputs)


def test_set_takes_names_spellings_and_raw_ids():
    v = orla.Virtualizer(48000, 6, 6)
    cases = [  # what is set, what the library reads back
        ("surround_level", 80, "surround_level", 80),
        ("surround-level", 20, 13, 20),
        ("SurroundLevel", 40, 13, 40),
        (13, 1234, 13, 1234),  # a raw id takes any value, as --param does
        ("crossover", 120, "crossover", 1),
        ("crossover", "160 Hz", "crossover", 2),
        ("crossover", 3, "crossover", 3),
        ("bass_size", 150, "bass_size", 3),
        ("spatial_mode", "crossfeed", "spatial_mode", 1),
        ("bass", False, "bass", 0),
        ("bass", "on", "bass", 1),
        ("allow_6ch", True, 1, 1),
        ("output", "6ch", "output", 2),
        ("output", 1, "output", 1),
        ("input_gain", -12, "input_gain", -12),
    ]
    for name, value, read, expected in cases:
        v.set(name, value)
        assert v.get(read) == expected, (name, value)


@pytest.mark.parametrize("name, value, error, reason", [
    ("surround_levels", 10, ValueError, "no parameter named 'surround_levels'"),
    ("surround_level", 150, ValueError, "150 is not a whole number in 0..100 %"),
    ("surround_level", 12.5, ValueError, "not a whole number or a word"),
    ("input_gain", "loud", ValueError, "'loud' is not a whole number in -60..12 dB"),
    ("input_gain", 13, ValueError, "13 is not a whole number in -60..12 dB"),
    ("crossover", 100, ValueError, r"100 is not 80\|120\|160\|200 Hz, or 0..3"),
    ("spatial_mode", "wide", ValueError, "'wide' is not mid-side"),
    ("bass", 2, ValueError, "2 is not on.off"),
    ("output", "6ch", orla.RefusedError, "six-channel output: allow_6ch .parameter 1. is off"),
    (30, 1, orla.RefusedError, "no parameter 30"),
    (3.0, 1, TypeError, "name or its id"),
])
def test_bad_settings_raise_with_the_reason(name, value, error, reason):
    v = orla.Virtualizer(48000, 6, 6)
    with pytest.raises(error, match=reason):
        v.set(name, value)
    assert v.get("output") == 0  # a refused six-channel mode leaves stereo in force


@pytest.mark.parametrize("x, error, reason", [
    (np.zeros((64, 6), np.float64), TypeError, "float32 samples, got float64"),
    (np.zeros((64, 6), np.int16), TypeError, "float32 samples, got int16"),
    ([[0.0] * 6] * 4, TypeError, "numpy float32 array"),
    (np.zeros(64 * 6, np.float32), ValueError, r"\(frames, channels\) array, got 1 dimension"),
    (np.zeros((2, 64, 6), np.float32), ValueError, "got 3 dimension"),
    (np.zeros((64, 2), np.float32), ValueError, "expected 6 input channels, got 2"),
    (np.zeros((64, 8), np.float32), ValueError, "expected 6 input channels, got 8"),
])
def test_process_refuses_other_shapes_and_types(x, error, reason):
    v = orla.Virtualizer(48000, 6, 2)
    with pytest.raises(error, match=reason):
        v.process(x)


def test_process_reads_strided_views_as_their_values():
    x = noise(1000, 12, seed=3)
    view = x[:, ::2]  # every other column: a non-contiguous (1000, 6) view
    a = orla.Virtualizer(44100, 6, 6, enable_all=True)
    b = orla.Virtualizer(44100, 6, 6, enable_all=True)
    for obj in (a, b):
        obj.set("allow_6ch", 1)
        obj.set("output", "6ch")
    got = a.process(view)
    want = b.process(np.ascontiguousarray(view))
    assert got.shape == (1000, 6) and got.dtype == np.float32
    assert np.array_equal(got.view(np.uint32), want.view(np.uint32))
    assert np.any(got != 0)
    assert a.process(np.zeros((0, 6), np.float32)).shape == (0, 6)


def _run_audio_thread(v, x, chunk, stop, outputs):
    for k in range(len(x) // chunk):
        if stop.is_set():
            break
        outputs.append(v.process(x[k * chunk:(k + 1) * chunk]))


def _wait_for(condition):
    while not condition():
        time.sleep(0.0005)


def test_deferred_changes_land_together_between_two_renders():
    """An audio thread renders chunk after chunk while the main thread changes two settings in one
    deferred block, with renders in between: every chunk is rendered with both changes or with neither."""
    rate, chunk = 48000, 64
    x = noise(chunk * 20000, 6, seed=11)

    def fresh():
        v = orla.Virtualizer(rate, 6, 2, enable_all=True)
        v.set("input", "5.1")
        v.set("output", "headphones")
        return v

    v, outputs, stop = fresh(), [], threading.Event()
    audio = threading.Thread(target=_run_audio_thread, args=(v, x, chunk, stop, outputs))
    audio.start()
    try:
        _wait_for(lambda: len(outputs) >= 50 or not audio.is_alive())
        with v.deferred():
            v.set("output_gain", -20)
            queued_at = len(outputs)
            _wait_for(lambda: len(outputs) >= queued_at + 30 or not audio.is_alive())
            v.set("surround_level", 0)
        applied_at = len(outputs)
        _wait_for(lambda: len(outputs) >= applied_at + 30 or not audio.is_alive())
    finally:
        stop.set()
        audio.join()
    assert len(outputs) >= applied_at + 30, "the audio thread ran out of input"

    before = fresh()
    ref_before = [before.process(x[k * chunk:(k + 1) * chunk]) for k in range(len(outputs))]
    switch = next(k for k in range(len(outputs)) if not np.array_equal(outputs[k], ref_before[k]))
    assert queued_at + 30 <= switch <= applied_at + 1  # nothing of the block showed before it ended
    after = fresh()
    for k in range(len(outputs)):
        if k == switch:
            after.set("output_gain", -20)
            after.set("surround_level", 0)
        y = after.process(x[k * chunk:(k + 1) * chunk])
        assert np.array_equal(y.view(np.uint32), outputs[k].view(np.uint32)), f"chunk {k} (switch at {switch})"


def test_deferred_block_left_by_an_exception_applies_nothing():
    v = orla.Virtualizer(48000, 6, 2)
    with pytest.raises(KeyError):
        with v.deferred():
            v.set("surround_level", 10)
            raise KeyError("stop")
    assert v.get("surround_level") == 60
    v.set("surround_level", 30)  # immediate again
    assert v.get("surround_level") == 30
    with v.deferred():
        v.set("surround_level", 70)
        assert v.get("surround_level") == 30  # queued, not yet visible
    assert v.get("surround_level") == 70


def test_deferred_six_channel_output_without_permission_raises_when_applied():
    v = orla.Virtualizer(48000, 6, 6)
    with pytest.raises(orla.RefusedError, match="allow_6ch"):
        with v.deferred():
            v.set("output", "6ch")
    assert v.get("output") == 0
    with v.deferred():  # applied in order: the permission first
        v.set("allow_6ch", "on")
        v.set("output", "6ch")
    assert v.get("output") == 2


def test_process_releases_the_interpreter_lock():
    """With the switch interval raised out of reach, another Python thread runs only while the main
    thread gives the interpreter lock away itself; it must make progress during one long process()."""
    v = orla.Virtualizer(48000, 6, 2, enable_all=True)
    x = noise(48000 * 20, 6, seed=5)
    count, stop, started = [0], threading.Event(), threading.Event()

    def spin():
        started.set()
        while not stop.is_set():
            count[0] += 1
            time.sleep(0)  # hands the lock back as soon as the main thread wants it

    previous = sys.getswitchinterval()
    thread = threading.Thread(target=spin)
    thread.start()
    started.wait()
    sys.setswitchinterval(1000.0)
    try:
        before = count[0]
        v.process(x)
        after = count[0]
    finally:
        sys.setswitchinterval(previous)
        stop.set()
        thread.join()
    assert after > before


@pytest.mark.parametrize("args, error, reason", [
    ((1.5, 2, 2), TypeError, "rate is a whole number, not 1.5"),
    (("48000", 2, 2), TypeError, "rate is a whole number, not '48000'"),
    ((True, 2, 2), TypeError, "rate is a whole number"),
    ((48000, 2.0, 2), TypeError, "inputs is a whole number, not 2.0"),
    ((48000, 6, "2"), TypeError, "outputs is a whole number"),
    ((-1, 2, 2), ValueError, "rate -1 is out of range"),
    ((2**32, 2, 2), ValueError, "rate 4294967296 is out of range"),
])
def test_configuration_takes_whole_numbers_only(args, error, reason):
    with pytest.raises(error, match=reason):
        orla.Virtualizer(*args)
    assert orla.Virtualizer(np.int64(48000), np.uint8(2), 2).rate == 48000  # numpy integers are whole numbers


@pytest.mark.parametrize("pid", [24, -1, 30, 2**32, -2**40])
def test_unknown_ids_raise_the_same_error_for_set_and_get(pid):
    v = orla.Virtualizer(48000, 2, 2)
    with pytest.raises(orla.RefusedError, match=f"no parameter {pid} "):
        v.set(pid, 0)
    with pytest.raises(orla.RefusedError, match=f"no parameter {pid} "):
        v.get(pid)
    with v.deferred(), pytest.raises(orla.RefusedError, match=f"no parameter {pid} "):
        v.set(pid, 0)


def test_deferred_blocks_on_three_threads_each_apply_their_own_changes():
    """Three threads hold deferred() blocks at once, each queueing its own changes; a fourth sets a value
    directly meanwhile. Each block applies exactly its own changes as it ends, and none fails."""
    v = orla.Virtualizer(48000, 6, 2)
    ids = {0: ("surround_level", 11), 1: ("bass_level", 22), 2: ("shelf", 33)}
    inside, errors = threading.Barrier(4), []

    def block(k):
        try:
            name, value = ids[k]
            with v.deferred():
                v.set(name, value)
                inside.wait(timeout=10)  # all three blocks open together, with their changes queued
                inside.wait(timeout=10)  # the direct set below has landed
                assert v.get(name) != value  # still queued
        except BaseException as e:  # reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=block, args=(k,)) for k in ids]
    for t in threads:
        t.start()
    try:
        inside.wait(timeout=10)
    except threading.BrokenBarrierError:
        for t in threads:
            t.join()
        raise AssertionError(errors) from None
    v.set("center_shelf", 44)  # no block on this thread: at once
    assert v.get("center_shelf") == 44
    inside.wait(timeout=10)
    for t in threads:
        t.join()
    assert errors == []
    assert [v.get(name) for name, _ in ids.values()] == [value for _, value in ids.values()]


def test_a_copy_that_cannot_be_made_raises_memory_error():
    # A view of one row repeated 2**40 times: the contiguous copy process() needs would take 24 TB.
    row = np.zeros(6, np.float32)
    huge = np.lib.stride_tricks.as_strided(row, shape=(2**40, 6), strides=(0, 4))
    with pytest.raises(MemoryError, match="contiguous float32 copy"):
        orla.Virtualizer(48000, 6, 2).process(huge)


@pytest.mark.parametrize("rate", [48000, 96000, 44100, 25599, 22050, 16000, 11025, 8000])
def test_latency_frames_is_where_an_impulse_comes_out(rate):
    # With processing off the output is the down-mixed input through the resamplers, if any.
    v = orla.Virtualizer(rate, 2, 2)
    v.set("processing", "off")
    x = np.zeros((400, 2), np.float32)
    x[30, 0] = 1.0
    y = v.process(x)
    assert int(np.argmax(np.abs(y[:, 0]))) == 30 + v.latency_frames
    assert v.latency_frames == (56 if rate < 25600 else 0)
