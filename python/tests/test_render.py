"""orla.render against the orla command: the same samples, bit for bit."""
import numpy as np
import pytest

import orla
from conftest import noise, read_float_wav, write_float_wav


def _bits(a):
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


@pytest.mark.parametrize("rate, options, settings", [
    (48000, [], {}),
    (44100, ["--output", "speakers", "--surround-level", "85", "--center-shelf-level", "70"],
     {"output": "speakers", "surround_level": 85, "center_shelf": 70}),
    (48000, ["--output", "6ch", "--crossover", "160", "--lfe-bass", "off"],
     {"output": "6ch", "crossover": 160, "lfe_bass": "off"}),
    (32000, ["--input", "stereo-network", "--bass-size", "60", "--input-gain", "-3"],
     {"layout": "stereo-network", "bass_size": 60, "input_gain": -3}),
    (48000, ["--bypass", "--bypass-gain", "-4"], {"processing": False, "bypass_gain": -4}),
    (16000, [], {}),  # run at three times the rate inside: the lag taken out, the tail flushed
    (22050, ["--keep-latency"], {"keep_latency": True}),
])
def test_render_equals_the_command_on_a_5_1_file(tmp_path, orla_cli, rate, options, settings):
    x = noise(rate * 3 + 777, 6, seed=rate)  # not a whole number of blocks
    x[rate:rate + 100] = 0.0
    source, rendered = tmp_path / "in.wav", tmp_path / "out.wav"
    write_float_wav(source, x, rate)
    orla_cli("render", source, rendered, "-q", *options)
    want, want_rate = read_float_wav(rendered)
    got = orla.render(x, rate, **settings)
    assert want_rate == rate
    assert got.shape == want.shape
    assert np.array_equal(_bits(got), _bits(want))


def test_render_of_stereo_and_quad_takes_the_layout_from_the_channel_count():
    for channels, layout in ((2, "stereo"), (4, "quad")):
        x = noise(5000, channels, seed=channels)
        assert np.array_equal(_bits(orla.render(x, 48000)), _bits(orla.render(x, 48000, layout=layout)))
    assert orla.render(noise(100, 2, seed=1), 48000, output="6ch").shape == (100, 6)


@pytest.mark.parametrize("x, kwargs, error, reason", [
    (noise(10, 3, seed=1), {}, ValueError, "2, 4 or 6 channels, got 3"),
    (noise(10, 6, seed=1).astype(np.float64), {}, TypeError, "float32"),
    (noise(10, 6, seed=1), {"layout": "7.1"}, ValueError, "layout: '7.1' is not one of auto"),
    (noise(10, 6, seed=1), {"output": "cinema"}, ValueError, "output: 'cinema' is not one of"),
    (noise(10, 6, seed=1), {"surround": 10}, ValueError, "no parameter named 'surround'"),
    (noise(10, 6, seed=1), {"OutputMode": 2}, ValueError, "give the output argument"),
    (noise(10, 6, seed=1), {"input": "quad"}, ValueError, "give the layout argument"),
    (noise(10, 6, seed=1), {"output": "6ch", "allow_6ch": False}, orla.RefusedError, "allow_6ch"),
])
def test_render_refuses_with_the_reason(x, kwargs, error, reason):
    with pytest.raises(error, match=reason):
        orla.render(x, 48000, **kwargs)
