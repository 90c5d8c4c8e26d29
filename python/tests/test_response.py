"""orla.response against the network's closed forms, the crossover corners, a plain render, and the
orla response command."""
import csv
import io
import json
import math

import numpy as np
import pytest

import orla

# The crossover pairs as the library holds them: (c0, c1, c2, c3, c4) of
# (c0 + c2 z^-1 + c4 z^-2) / (1 - c1 z^-1 - c3 z^-2), single precision.
CROSSOVER = {
    (48000, 80): ((2.7277767e-05, 1.9851732, 5.4555534e-05, -0.9852823, 2.7277767e-05),
                  (0.9926313, 1.9852084, -1.9852626, -0.98531693, 0.9926313)),
    (48000, 120): ((6.11479e-05, 1.9777606, 0.0001222958, -0.9780052, 6.11479e-05),
                   (0.9889675, 1.9778132, -1.977935, -0.9780567, 0.9889675)),
    (48000, 160): ((0.000108305205, 1.9703488, 0.00021661041, -0.97078204, 0.000108305205),
                   (0.98531735, 1.970419, -1.9706347, -0.9708503, 0.98531735)),
    (48000, 200): ((0.00016860083, 1.9629382, 0.00033720167, -0.9636127, 0.00016860083),
                   (0.98168087, 1.963026, -1.9633617, -0.9636974, 0.98168087)),
    (44100, 80): ((3.229456e-05, 1.983862, 6.458912e-05, -0.98399127, 3.229456e-05),
                  (0.99198234, 1.9839003, -1.9839647, -0.98402894, 0.99198234)),
    (32000, 80): ((6.11479e-05, 1.9777606, 0.0001222958, -0.9780052, 6.11479e-05),
                  (0.9889675, 1.9778132, -1.977935, -0.9780567, 0.9889675)),
}

# The surround shaper's first-order sections at 44.1 kHz: (c0, c1, c2) of (c0 + c2 z^-1) / (1 - c1 z^-1).
SHAPER_44100 = ((0.4297657, -0.14046669, -0.4297657),
                (0.42182732, 0.15634346, 0.42182732),
                (0.06361771, 0.8727627, 0.06361771))


def _z1(f, rate):
    return np.exp(-2j * np.pi * np.asarray(f) / rate)


def biquad_impulse(c, height, frames):
    """The section's response to an impulse of the given height, computed as the library computes it: in
    single precision, each product and sum rounded (y = c0 x + s0; s0 = c1 y + c2 x + s1; s1 = c3 y + c4 x)."""
    c0, c1, c2, c3, c4 = (np.float32(v) for v in c)
    s0 = s1 = np.float32(0.0)
    y = np.zeros(frames, np.float32)
    x = np.float32(height)
    for n in range(frames):
        out = np.float32(c0 * x) + s0
        s0 = np.float32(c1 * out) + np.float32(c2 * x) + s1
        s1 = np.float32(c3 * out) + np.float32(c4 * x)
        y[n] = out
        x = np.float32(0.0)
    return y


def biquad(c, f, rate):
    c = [float(np.float32(v)) for v in c]
    z = _z1(f, rate)
    return (c[0] + c[2] * z + c[4] * z * z) / (1 - c[1] * z - c[3] * z * z)


def first_order(c, f, rate):
    c = [float(np.float32(v)) for v in c]
    z = _z1(f, rate)
    return (c[0] + c[2] * z) / (1 - c[1] * z)


# Everything that adds to the plain network off or at level 0, unity input gain.
PLAIN = dict(input_gain=0, bass="off", lfe_bass="off", presence=0, center_shelf=0, center_presence=0)
CHOICE_OF = {80: 0, 120: 1, 160: 2, 200: 3}


def assert_close(got, want, scale, what, tolerance=2e-5):
    err = np.max(np.abs(got - want))
    assert err <= tolerance * scale, f"{what}: largest deviation {err:.3g} against a scale of {scale}"


@pytest.mark.parametrize("rate, corner", sorted(CROSSOVER))
def test_center_only_to_six_channels_follows_the_closed_form(rate, corner):
    """A center impulse: C out is the crossover high-pass of 0.71 c, L and R the high-pass of 0.5041 c,
    the surrounds silent, and LFE the inverted low-pass of 0.25205 c: sample for sample as the sections
    compute in single precision, and in the spectrum as the transfer functions give it (to within what
    single-precision rounding does to sections whose poles sit this close to z = 1)."""
    r = orla.response(rate, "5.1", "6ch", crossover=corner, **PLAIN)
    lowpass, highpass = CROSSOVER[rate, corner]
    frames = r.impulses.shape[2]
    center = np.float32(0.71)
    front = np.float32(center * center)
    exact = {"C": biquad_impulse(highpass, center, frames), "L": biquad_impulse(highpass, front, frames),
             "R": biquad_impulse(highpass, front, frames),
             "LFE": -biquad_impulse(lowpass, np.float32(front * np.float32(0.5)), frames),
             "Ls": np.zeros(frames, np.float32), "Rs": np.zeros(frames, np.float32)}
    for out, want in exact.items():
        got, want = r.impulse("C", out), want.astype(np.float64)
        # Equal until the library's flush rings start clearing state words that decayed below 1e-15.
        differ = np.flatnonzero(got != want)
        start = differ[0] if differ.size else frames
        assert np.max(np.abs(np.concatenate([got[start:], want[start:]])), initial=0.0) < 1e-12, f"C to {out}"
        assert start > 1000 or not np.any(want), f"C to {out} differs from frame {start}"
    f = r.frequencies
    hp, lp = biquad(highpass, f, rate), biquad(lowpass, f, rate)
    assert_close(r.value("C", "C"), 0.71 * hp, 0.71, "C to C", 1e-3)
    assert_close(r.value("C", "L"), 0.5041 * hp, 0.5041, "C to L", 1e-3)
    assert_close(r.value("C", "LFE"), -0.25205 * lp, 0.25205, "C to LFE", 1e-3)


def test_left_surround_only_to_speakers_follows_the_closed_form():
    """Quad to speakers with only Ls: L = 1.6 (0.251 + 3.102 h), R = -1.6 x 2.538 h, h the surround
    shaper 0.34 F5 + 0.665 F4 F3, at the default surround level of 60 %."""
    rate = 44100
    r = orla.response(rate, "quad", "speakers", **PLAIN)
    f = r.frequencies
    f3, f4, f5 = (first_order(c, f, rate) for c in SHAPER_44100)
    h = 0.34 * f5 + 0.665 * f4 * f3
    assert_close(r.value("Ls", "L"), 1.6 * (0.251 + 3.102 * h), 2.1, "Ls to L")
    assert_close(r.value("Ls", "R"), -1.6 * 2.538 * h, 1.4, "Ls to R")


def _corner(f, magnitude, level):
    """The frequency where magnitude crosses level, interpolated on a log-frequency scale."""
    above = magnitude >= level
    k = int(np.flatnonzero(above[1:] != above[:-1])[0])
    a, b = math.log(magnitude[k]), math.log(magnitude[k + 1])
    t = (math.log(level) - a) / (b - a)
    return math.exp(math.log(f[k]) + t * (math.log(f[k + 1]) - math.log(f[k])))


@pytest.mark.parametrize("rate", [32000, 44100, 48000])
def test_crossover_corners_sit_at_their_frequencies(rate):
    for corner in (80, 120, 160, 200):
        grid = np.geomspace(corner * 0.8, corner * 1.25, 801)
        r = orla.response(rate, "5.1", "6ch", frequencies=grid, crossover=corner, **PLAIN)
        level = 10 ** (-3.0 / 20)
        high = _corner(grid, np.abs(r.value("C", "C")) / 0.71, level)
        low = _corner(grid, np.abs(r.value("C", "LFE")) / 0.25205, level)
        assert abs(high / corner - 1) < 0.01, f"high-pass corner {high:.2f} Hz for {corner} Hz at {rate} Hz"
        assert abs(low / corner - 1) < 0.01, f"low-pass corner {low:.2f} Hz for {corner} Hz at {rate} Hz"


def test_impulse_responses_are_what_process_renders():
    """The impulses equal a render of the same object through Virtualizer, after a second of silence."""
    settings = dict(surround_level=75, bass_size=100)
    r = orla.response(44100, "5.1", "headphones", **settings)
    frames = r.impulses.shape[2]
    for k, channel in enumerate(r.inputs):
        v = orla.Virtualizer(44100, 6, 2, enable_all=True)
        for pid, value in r.parameters:
            v.set(pid, value)
        x = np.zeros((44112 + 2 * frames, 6), np.float32)  # the silence rounded up to whole 16-frame blocks
        x[44112, k] = 1.0
        y = v.process(x)[44112:].T.astype(np.float64)
        h = r.impulses[k]
        # Equal where measured; after that (padding to the longest input's length included) only what
        # single-precision recursions leave circulating, far below the response.
        length = np.flatnonzero(np.any(h != 0, axis=0))[-1] + 1
        assert np.array_equal(h[:, :length], y[:, :length]), channel
        assert np.all(h[:, length:] == 0)
        assert np.sum(np.abs(y[:, length:])) < 1e-5 * np.max(np.abs(h)), channel
    assert r.parameters == [(5, 1), (6, 1), (8, 2), (13, 75)]


def test_response_reports_bad_requests():
    with pytest.raises(ValueError, match="layout: give stereo"):
        orla.response(48000, "auto")
    with pytest.raises(ValueError, match="outside 0 to half the sample rate"):
        orla.response(32000, "5.1", frequencies=[20000.0])
    with pytest.raises(ValueError, match="amplitude must be a positive number"):
        orla.response(48000, "5.1", amplitude=float("nan"))
    with pytest.raises(ValueError, match="bass_level: -1 is not a whole number in 0..100 %"):
        orla.response(48000, "5.1", bass_level=-1)


def _finite_db(values):
    return np.array([-np.inf if v is None else v for v in values], dtype=float)


@pytest.mark.parametrize("args, kwargs", [
    ([], {}),
    (["--output", "speakers", "--rate", "44100", "--surround-level", "90"],
     {"rate": 44100, "output": "speakers", "surround_level": 90}),
    (["--output", "6ch", "--crossover", "160", "--lfe-bass-size", "100"],
     {"output": "6ch", "crossover": 160, "lfe_bass_size": 100}),
    (["--input", "stereo", "--output", "speakers", "--spatial-mode", "crossfeed"],
     {"layout": "stereo", "output": "speakers", "spatial_mode": "crossfeed"}),
])
def test_the_command_agrees_with_the_package(orla_cli, args, kwargs):
    kwargs = {"rate": 48000, "layout": "5.1", "output": "headphones", **kwargs}
    r = orla.response(**kwargs)
    doc = json.loads(orla_cli("response", "--format", "json", *args).stdout)
    assert doc["inputs"] == r.inputs and doc["outputs"] == r.outputs
    assert doc["impulse_frames"] == r.impulses.shape[2]
    assert np.allclose(doc["frequencies"], r.frequencies, rtol=1e-12)
    for entry in doc["responses"]:
        want = r.magnitude_db(entry["input"], entry["output"])
        got = _finite_db(entry["magnitude_db"])
        assert np.array_equal(np.isinf(got), np.isinf(want))
        finite = np.isfinite(want)
        assert np.max(np.abs(got[finite] - want[finite]), initial=0.0) < 0.01

    rows = list(csv.DictReader(io.StringIO(orla_cli("response", *args).stdout)))
    assert len(rows) == len(r.inputs) * len(r.outputs) * len(r.frequencies)
    for row in rows[::37]:
        j = int(np.argmin(np.abs(r.frequencies - float(row["frequency_hz"]))))
        want = r.magnitude_db(row["input"], row["output"])[j]
        assert float(row["magnitude_db"]) == pytest.approx(want, abs=0.01)


@pytest.mark.parametrize("args, reason", [
    (["--input", "7.1"], "--input: '7.1' is not one of"),
    (["--frequency", "30000"], "30000 Hz lies outside"),
    (["--format", "xml"], "--format: 'xml' is not csv or json"),
    (["--output", "6ch", "--allow-6ch", "off"], "refused six-channel output"),
    (["--surround-level", "200"], "--surround-level: '200' is not an integer in percent 0..100"),
])
def test_the_command_refuses_bad_options(orla_cli, args, reason):
    result = orla_cli("response", *args, check=False)
    assert result.returncode == 2
    assert reason in result.stderr and result.stdout == ""


def test_the_command_writes_a_file_whole(orla_cli, tmp_path):
    path = tmp_path / "response.json"
    orla_cli("response", path, "--impulses", "--points", "8")
    doc = json.loads(path.read_text())
    assert len(doc["frequencies"]) == 8 and len(doc["impulses"]) == 12
    assert not list(tmp_path.glob("*partial*"))
    rows = list(csv.DictReader(io.StringIO(orla_cli("response", "--impulses", "--bypass").stdout)))
    r = orla.response(processing=False)
    assert len(rows) == r.impulses.size == 12  # the down-mix: one frame per pair
    for row in rows:
        assert float(row["value"]) == pytest.approx(r.impulse(row["input"], row["output"])[0], rel=1e-9)
    assert r.impulse("L", "L")[0] == np.float32(0.71)  # the default bypass gain
