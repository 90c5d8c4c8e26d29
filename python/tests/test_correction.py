"""orla.Correction and the eq argument against `orla render --eq` and `orla response --eq`."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import orla
from conftest import noise, read_float_wav, write_float_wav

EQ = """Preamp: -6.2 dB
Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70
Filter 2: ON PK Fc 3000 Hz Gain -4 dB Q 2
Filter 3: ON HSC Fc 10000 Hz Gain 3 dB Q 0.70
"""


@pytest.fixture
def eq_file(tmp_path):
    path = tmp_path / "headphone.txt"
    path.write_text(EQ)
    return path


def test_render_with_eq_equals_the_command(tmp_path, orla_cli, eq_file):
    x = noise(48000 + 333, 6, seed=5)
    source, rendered = tmp_path / "in.wav", tmp_path / "out.wav"
    write_float_wav(source, x, 48000)
    orla_cli("render", source, rendered, "-q", "--eq", eq_file)
    want, _ = read_float_wav(rendered)
    for eq in (eq_file, str(eq_file), orla.Correction(eq_file), orla.Correction.from_text(EQ)):
        got = orla.render(x, 48000, eq=eq)
        assert np.array_equal(got.view(np.uint32), want.view(np.uint32))


def test_response_with_eq_equals_the_command(orla_cli, eq_file, tmp_path):
    out = tmp_path / "r.json"
    orla_cli("response", out, "--eq", eq_file, "--frequency", "100", "--frequency", "3000")
    want = json.loads(out.read_text())
    got = orla.response(48000, "5.1", "headphones", frequencies=[100, 3000], eq=eq_file)
    for row in want["responses"]:
        assert np.allclose(got.magnitude_db(row["input"], row["output"]), row["magnitude_db"], atol=1e-9)


def test_refusals():
    c = orla.Correction.from_text(EQ, "mine.txt")
    assert c.preamp_db == pytest.approx(-6.2) and len(c.filters) == 3
    with pytest.raises(ValueError, match="corrects headphones"):
        orla.render(noise(100, 2, seed=1), 48000, output="speakers", eq=c)
    assert orla.render(noise(100, 2, seed=1), 48000, output="speakers", eq=c, force=True).shape == (100, 2)
    with pytest.raises(ValueError, match=r"bad\.txt:2: a peaking filter needs Q"):
        orla.Correction.from_text("Preamp: 0 dB\nFilter: ON PK Fc 100 Hz Gain 1 dB\n", "bad.txt")
    with pytest.raises(ValueError, match="not a regular file"):
        orla.Correction("/")


def test_a_decimal_comma_locale_reads_the_points_of_the_format(tmp_path):
    """A program whose numeric locale writes 0,7 (GUI toolkits set the user's) reads the file all the same."""
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(tmp_path / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    if made.returncode not in (0, 1) or not (tmp_path / "de_DE.UTF-8").exists():
        if os.environ.get("CI") == "true":
            raise AssertionError(f"localedef de_DE failed (Debian: locales): {made.stderr}")
        pytest.skip("no de_DE locale source for localedef (Debian: locales)")
    code = ("import locale, orla\n"
            "assert locale.setlocale(locale.LC_ALL, 'de_DE.UTF-8') and locale.localeconv()['decimal_point'] == ','\n"
            "c = orla.Correction.from_text('Preamp: -6.2 dB\\nFilter 1: ON PK Fc 1.5 kHz Gain -3.1 dB Q 0.70')\n"
            "f = c.filters[0]\n"
            "print(c.preamp_db, f['frequency'], f['gain_db'], f['q'])\n")
    run = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, LOCPATH=str(tmp_path)),
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["-6.2", "1500.0", "-3.1", "0.7"]
