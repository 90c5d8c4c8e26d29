"""The plot command writes a picture for every output mode, in both formats."""
import subprocess
import sys

import pytest

pytest.importorskip("matplotlib")


def plot(*args):
    return subprocess.run([sys.executable, "-m", "orla.plot", *map(str, args)], capture_output=True, text=True,
                          timeout=120)


@pytest.mark.parametrize("output, extra", [
    ("headphones", []),
    ("speakers", ["--compare", "surround-level=0,center_shelf=90"]),
    ("6ch", ["--crossover", "120", "--lfe-bass", "off", "--compare", "crossover=200"]),
])
def test_plot_writes_png_and_svg(tmp_path, output, extra):
    for fmt, magic in (("png", b"\x89PNG\r\n\x1a\n"), ("svg", b"<svg")):
        path = tmp_path / f"{output}.{fmt}"
        result = plot("--output", output, *extra, path)
        assert result.returncode == 0, result.stderr
        data = path.read_bytes()
        assert len(data) > 10000 and (data.startswith(magic) if fmt == "png" else magic in data[:1000])
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"{output}.png", f"{output}.svg"]


def test_plot_with_a_correction(tmp_path):
    eq = tmp_path / "eq.txt"
    eq.write_text("Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain -6 dB Q 1\n")
    result = plot("--eq", eq, tmp_path / "eq.png")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "eq.png").stat().st_size > 10000
    eq.write_text("Filter 1: ON PK Fc 1000 Hz Q 1\n")
    result = plot("--eq", eq, tmp_path / "bad.png")
    assert result.returncode == 2 and "eq.txt:1: a peaking filter needs Gain" in result.stderr
    assert not (tmp_path / "bad.png").exists()


def test_plot_layouts_and_rates(tmp_path):
    for layout, rate in (("stereo", 44100), ("quad", 32000), ("stereo-network", 48000)):
        path = tmp_path / f"{layout}.png"
        result = plot("--layout", layout, "--rate", rate, "--output", "speakers", path)
        assert result.returncode == 0, result.stderr
        assert path.stat().st_size > 10000


@pytest.mark.parametrize("args, reason", [
    (["out.pdf"], "must end in .png or .svg"),
    (["--surround-level", "500", "out.png"], "surround_level: '500' is not a whole number in 0..100 %"),
    (["--compare", "surround-level", "out.png"], "is not NAME=VALUE"),
    (["--compare", "loudness=3", "out.png"], "no parameter named 'loudness'"),
])
def test_plot_refuses_bad_requests(tmp_path, args, reason):
    result = plot(*args[:-1], tmp_path / args[-1])
    assert result.returncode == 2
    assert reason in result.stderr
    assert not list(tmp_path.iterdir())
