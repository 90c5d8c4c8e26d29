#!/usr/bin/env python3
"""The command's headphone correction (--eq FILE): a render with a correction equals the render without it
followed by a reference of the same filters, designed here from the cookbook forms; what it refuses, and
where it is remembered. Standard library only. Usage: eq_test.py [TestClass ...]
"""
import json
import math
import os
import re
import struct
import subprocess
import tomllib

from cli_test import ORLA, Workdir, float_wav, main, run

CORRECTION = """# a headphone's correction as the measurement databases publish it
Preamp: -6.2 dB
Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70
Filter 2: ON PK Fc 3000 Hz Gain -4.0 dB Q 2.00
Filter 3: OFF PK Fc 5000 Hz Gain 9.0 dB Q 1.00
Filter 4: ON HSC Fc 10000 Hz Gain 3.0 dB Q 0.70
Filter 5: ON NO Fc 60 Hz
"""


def cookbook(kind, fc, gain, q, rate):
    """b0 b1 b2 a1 a2 of one section, normalised."""
    A = 10 ** (gain / 40)
    w0 = 2 * math.pi * fc / rate
    c, s = math.cos(w0), math.sin(w0)
    alpha = s / (2 * q)
    r = 2 * math.sqrt(A) * alpha
    if kind == "PK":
        b, a = (1 + alpha * A, -2 * c, 1 - alpha * A), (1 + alpha / A, -2 * c, 1 - alpha / A)
    elif kind == "LSC":
        b = (A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r))
        a = ((A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r)
    elif kind == "HSC":
        b = (A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r))
        a = ((A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r)
    elif kind == "NO":
        b, a = (1, -2 * c, 1), (1 + alpha, -2 * c, 1 - alpha)
    return (b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0])


def reference(samples, channels, rate):
    """CORRECTION's filters that are on, in direct form I, double precision, rounded once to float."""
    sections = [cookbook("LSC", 105, 6.5, 0.70, rate), cookbook("PK", 3000, -4.0, 2.0, rate),
                cookbook("HSC", 10000, 3.0, 0.70, rate), cookbook("NO", 60, 0.0, 30.0, rate)]
    preamp = 10 ** (-6.2 / 20)
    out = [0.0] * len(samples)
    for ch in range(channels):
        hist = [[0.0, 0.0, 0.0, 0.0] for _ in sections]
        for i in range(ch, len(samples), channels):
            x = samples[i] * preamp
            for (b0, b1, b2, a1, a2), h in zip(sections, hist):
                y = b0 * x + b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3]
                h[1], h[0], h[3], h[2] = h[0], x, h[2], y
                x = y
            out[i] = struct.unpack("<f", struct.pack("<f", x))[0]
    return out


class Correction(Workdir):
    def setUp(self):
        super().setUp()
        self.eq = self.path("headphone.txt")
        with open(self.eq, "w") as f:
            f.write(CORRECTION)

    def test_render_is_the_plain_render_through_the_filters(self):
        for rate in (44100, 48000, 96000):
            with self.subTest(rate=rate):
                source = self.gen(f"in{rate}.wav", channels=6, rate=rate, frames=6000)
                plain, corrected = self.path("plain.wav"), self.path("corrected.wav")
                for out, extra in ((plain, []), (corrected, ["--eq", self.eq])):
                    r = run("render", "-q", "-f", source, out, "--subtype", "float", *extra)
                    self.assertEqual(r.returncode, 0, r.stderr)
                want_in, channels = float_wav(plain)
                self.assertEqual(self.info(plain)[:2], (2, rate))
                want = reference(want_in, channels, rate)
                got = float_wav(corrected)[0]
                self.assertEqual(len(got), len(want))
                worst = max(abs(g - w) for g, w in zip(got, want))
                self.assertLess(worst, 2e-6)
                self.assertGreater(max(abs(g - p) for g, p in zip(got, want_in)), 0.01)  # it did act

    def test_refusals_name_the_reason_and_write_nothing(self):
        source = self.gen("in.wav", channels=2, rate=48000, frames=2000)
        bad = self.path("bad.txt")
        with open(bad, "w") as f:
            f.write("Preamp: -3 dB\n\nFilter 1: ON PK Fc 100 Hz Gain 2 dB\n")
        out = self.path("out.wav")
        rows = [
            (["--eq", self.eq], "corrects headphones"),            # stereo input renders for speakers
            (["--eq", self.eq, "--output", "6ch"], "six channels"),
            (["--eq", bad, "--output", "headphones"], "bad.txt:3: a peaking filter needs Q"),
            (["--eq", self.path("missing.txt"), "--output", "headphones"], "missing.txt"),
            (["--eq", self.dir, "--output", "headphones"], "not a regular file"),
        ]
        for extra, message in rows:
            with self.subTest(extra=extra):
                r = run("render", "-q", source, out, *extra)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))
        r = run("render", "-q", source, out, "--eq", self.eq, "--force")  # speakers, on purpose
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_correction_beyond_a_float_fails_or_is_reported(self):
        source = self.gen("in.wav", channels=6, rate=48000, frames=3000)
        loud = self.path("loud.txt")
        with open(loud, "w") as f:  # 840 dB at 1 kHz: beyond any float
            f.write("Preamp: 60 dB\n" + "Filter: ON PK Fc 1000 Hz Gain 60 dB Q 0.1\n" * 13)
        out = self.path("out.wav")
        r = run("render", "-q", source, out, "--eq", loud)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("beyond what a float holds", r.stderr)
        self.assertFalse(os.path.exists(out))
        r = run("render", source, out, "--eq", loud, "--allow-nonfinite", "--json")  # silent, and said so
        self.assertEqual(r.returncode, 0, r.stderr)
        record = json.loads(r.stdout)
        self.assertEqual(record["eq"]["silenced_frames"], 3000)
        self.assertIn("written as silence", " ".join(record["warnings"]))
        # Finite but far above full scale: the lossy encoders cannot keep it (Opus wrote silence, exit 0).
        with open(loud, "w") as f:
            f.write("Preamp: 50 dB\nFilter: ON PK Fc 1000 Hz Gain 60 dB Q 1\n")
        for name in ("out.ogg", "out.opus"):
            with self.subTest(output=name):
                r = run("render", "-q", source, self.path(name), "--eq", loud)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("beyond the +40 dBFS a lossy encoder keeps", r.stderr)
                self.assertFalse(os.path.exists(self.path(name)))

    def test_a_stream_gets_every_frame_before_the_failure(self):
        # Silence, then a tone the correction drives beyond a float: standard output (a pipe) receives the
        # render up to the chunk where that begins, though the file is read and written many chunks at once.
        rate, silent, frames = 48000, 12000, 20000
        samples = [0.0] * (6 * silent) + [0.3 * math.sin(2 * math.pi * 1000 * i / rate)
                                          for i in range(silent, frames) for _ in range(6)]
        source = self.path("late.wav")
        with open(source, "wb") as f:
            data = struct.pack(f"<{len(samples)}f", *samples)
            fmt = struct.pack("<HHIIHH", 3, 6, rate, rate * 24, 24, 32)
            f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVEfmt " +
                    struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
        loud = self.path("loud.txt")
        with open(loud, "w") as f:
            f.write("Preamp: 60 dB\n" + "Filter: ON PK Fc 1000 Hz Gain 60 dB Q 0.1\n" * 13)
        r = subprocess.run([ORLA, "render", "-q", source, "-", "--eq", loud], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        first = int(re.search(rb"beyond what a float holds from frame (\d+)", r.stderr).group(1))
        self.assertTrue(0 < first <= silent and first % 16 == 0, first)
        header = r.stdout.index(b"data") + 8
        self.assertEqual(len(r.stdout) - header, first * 2 * 4)
        self.assertEqual(set(r.stdout[header:]), {0})  # the silence before it, as rendered

    def test_remembered_in_settings_and_reported(self):
        source = self.gen("in.wav", channels=6, rate=22050, frames=3000)
        settings = self.path("mine.toml")
        high = self.path("high.txt")
        with open(high, "w") as f:
            f.write(CORRECTION + "Filter 6: ON PK Fc 16000 Hz Gain 2 dB Q 1\n")
        r = run("render", "-q", source, self.path("a.wav"), "--eq", os.path.relpath(high), "--save-settings", settings)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(settings, "rb") as f:
            self.assertEqual(tomllib.load(f)["eq"], os.path.abspath(high))
        r = run("render", source, self.path("b.wav"), "--settings", settings, "--json", cwd="/")
        self.assertEqual(r.returncode, 0, r.stderr)
        record = json.loads(r.stdout)
        self.assertEqual(record["eq"]["filters"], 4)  # OFF and above 11025 Hz left out
        self.assertAlmostEqual(record["eq"]["preamp_db"], -6.2, places=9)
        self.assertIn("Filter 6: ON PK Fc 16000 Hz", r.stderr)
        self.assertIn("left out", r.stderr)
        with open(self.path("a.wav"), "rb") as a, open(self.path("b.wav"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # Written by hand with a name relative to the settings file: read from beside it, from any folder;
        # a file that cannot be used is named with the settings file's line.
        for text, code, said in (('eq = "high.txt"\n', 0, "corrected by"),
                                 ('output = "headphones"\neq = "gone.txt"\n', 2, "line 2: eq: ")):
            with self.subTest(settings=text):
                with open(settings, "w") as f:
                    f.write(text)
                r = run("render", source, self.path("c.wav"), "--settings", settings, "-f", cwd="/")
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(said, r.stderr)
        with open(self.path("a.wav"), "rb") as a, open(self.path("c.wav"), "rb") as c:
            self.assertEqual(a.read(), c.read())

    def test_response_is_the_library_times_the_correction(self):
        grid = ["--frequency", "60", "--frequency", "105", "--frequency", "3000", "--frequency", "12000"]
        plain = json.loads(run("response", "--format", "json", *grid).stdout)
        r = run("response", "--format", "json", "--eq", self.eq, *grid)
        self.assertEqual(r.returncode, 0, r.stderr)
        corrected = json.loads(r.stdout)
        sections = [cookbook("LSC", 105, 6.5, 0.70, 48000), cookbook("PK", 3000, -4.0, 2.0, 48000),
                    cookbook("HSC", 10000, 3.0, 0.70, 48000), cookbook("NO", 60, 0.0, 30.0, 48000)]
        want_eq = []
        for f in plain["frequencies"]:
            z = complex(math.cos(2 * math.pi * f / 48000), -math.sin(2 * math.pi * f / 48000))
            h = 10 ** (-6.2 / 20)
            for b0, b1, b2, a1, a2 in sections:
                h *= (b0 + b1 * z + b2 * z * z) / (1 + a1 * z + a2 * z * z)
            want_eq.append(20 * math.log10(abs(h)))
        for got, want in zip(corrected["eq"]["magnitude_db"], want_eq):
            self.assertAlmostEqual(got, want, places=6)
        for p, c in zip(plain["responses"], corrected["responses"]):
            for j, want in enumerate(want_eq):
                self.assertAlmostEqual(c["magnitude_db"][j] - p["magnitude_db"][j], want, places=6)
        r = run("response", "--eq", self.eq, "--impulses")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    main()
