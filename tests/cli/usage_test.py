#!/usr/bin/env python3
"""Integration tests of the orla command as people use sound tools: batches, --json, --normalize,
settings files, -v, --version, the man page and the bash completion.

Usage: usage_test.py [TestClass ...]
"""
import json
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from cli_test import ORLA, Workdir, long_input, main, run, tool

BUILD_DIR = os.environ.get("ORLA_BUILD_DIR", "")


def peak_dbfs(path):
    largest, non_finite = tool("peak", path).split()
    assert int(non_finite) == 0, f"{path} holds non-finite samples"
    return 20 * math.log10(float(largest))


def summary_figures(stderr):
    """The figures of a summary line: frames, seconds, rate, peak and clipped samples."""
    m = re.search(r": (\d+) frames, (\d+\.\d\d) s at (\d+) Hz \(.*\), .* peak (-?\d+\.\d|-inf) dBFS, (\d+) clipped",
                  stderr)
    assert m, f"no summary line in {stderr!r}"
    return int(m[1]), float(m[2]), int(m[3]), m[4], int(m[5])


def listed_commands(help_text):
    """The commands a help text lists under "Subcommands:"."""
    block = help_text.split("\nSubcommands:\n", 1)
    if len(block) < 2:
        return []
    return re.findall(r"^  ([a-z0-9-]+)", block[1].split("\n\n", 1)[0], re.M)


def completion_table(script):
    """The options the bash completion offers for each command, from its case branches."""
    table = {}
    for command, body in re.findall(r"^    ([a-z0-9-]+)\)\n(.*?)^      ;;", script, re.M | re.S):
        offers = re.search(r'if \[\[ \$cur == -\* \]\]; then COMPREPLY=\(\$\(compgen -W "([^"]*)"', body)
        table[command] = [o for o in offers[1].split() if o != "--help"]
    return table


def json_records(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


class Batches(Workdir):
    """orla render IN... --output-dir DIR: every file to DIR under its own name, a failed one does not stop
    the others and makes the exit status 1, Ctrl-C leaves no partial output."""

    def test_batch_with_an_unreadable_file(self):
        names = ["a.flac", "b.wav", "c.aiff"]
        for i, name in enumerate(names):
            fmt = name.split(".")[1]
            self.gen(name, channels=2 if i != 1 else 6, frames=9000 + i, format=fmt, seed=i + 1)
        with open(self.path("broken.wav"), "w") as f:
            f.write("not a sound file\n")
        inputs = [self.path(n) for n in ["a.flac", "broken.wav", "b.wav", "c.aiff"]]
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                out = self.path(f"out{jobs}")
                result = run("render", *inputs, "--output-dir", out, "-j", jobs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(sorted(os.listdir(out)), names)  # the rest rendered, nothing hidden left
                self.assertRegex(result.stderr, r"error: .*broken\.wav: cannot read input .*not a sound file")
                self.assertEqual(len(re.findall(r"^orla: .* -> .*: \d+ frames", result.stderr, re.M)), 3)
                self.assertIn("4 files: 3 rendered, 1 failed; 27003 frames", result.stderr)
                for name, params in (("a.flac", ["outputs=2", "5=0", "6=0"]), ("b.wav", ["outputs=2", "5=1", "6=1"]),
                                     ("c.aiff", ["outputs=2", "5=0", "6=0"])):
                    if name.endswith(".wav"):  # float output: bit for bit the library's
                        tool("reference", self.path(name), os.path.join(out, name), *params)
                    self.assertEqual(self.info(os.path.join(out, name))[2], self.info(self.path(name))[2])
        with open(self.path("out1/b.wav"), "rb") as a, open(self.path("out3/b.wav"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "threads changed a render")

    def test_output_names(self):
        os.mkdir(self.path("x"))
        os.mkdir(self.path("y"))
        a = self.gen("x/song.WAV", channels=2, frames=480)
        b = self.gen("y/other.flac", channels=2, frames=480, format="flac")
        c = self.gen("y/song.WAV", channels=2, frames=480)
        cases = [  # (inputs, options, exit status, outputs made or message)
            ([a, b], [], 0, ["other.flac", "song.WAV"]),
            ([a, b], ["--format", "wav"], 0, ["other.wav", "song.wav"]),
            ([b], ["--format", "ogg"], 0, ["other.ogg"]),
            ([a, c], [], 2, "would both render to"),
            ([a, "-"], [], 2, "standard input (-) cannot be one of a batch"),
        ]
        for inputs, options, status, expected in cases:
            with self.subTest(inputs=[os.path.basename(i) for i in inputs], options=options):
                out = self.path("out")
                shutil.rmtree(out, ignore_errors=True)
                result = run("render", *inputs, "--output-dir", out, "-q", *options)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 0:
                    self.assertEqual(sorted(os.listdir(out)), expected)
                else:
                    self.assertIn(expected, result.stderr)

    def test_interrupted_batch_leaves_no_partial_output(self):
        srcs = [long_input(self, 2)]
        for i in range(1, 4):
            shutil.copy(srcs[0], self.path(f"long{i}.flac"))
            srcs.append(self.path(f"long{i}.flac"))
        out = self.path("out")
        proc = subprocess.Popen([ORLA, "render", *srcs, "--output-dir", out, "-j", "2"], stderr=subprocess.PIPE,
                                text=True)
        deadline = time.monotonic() + 20
        while not (os.path.isdir(out) and any(n.startswith(".") for n in os.listdir(out))):
            self.assertIsNone(proc.poll(), "the batch ended before it could be interrupted")
            self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
            time.sleep(0.005)
        time.sleep(0.1)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, -signal.SIGINT)
        for name in os.listdir(out):  # whatever is there is whole
            self.assertFalse(name.startswith("."), f"{name} was left behind")
            self.assertEqual(self.info(os.path.join(out, name))[2], 2 * 60 * 48000)


class Json(Workdir):
    """--json gives one JSON object per file with the figures of the summary line."""

    CASES = [  # (input spec, options)
        (dict(channels=6, frames=9600), []),
        (dict(channels=6, frames=9600), ["--subtype", "pcm16", "--input-gain", "12"]),
        (dict(channels=2, frames=4800, rate=44100), ["--output", "6ch", "--format", "flac"]),
    ]

    def test_records_carry_the_summary_figures(self):
        for spec, options in self.CASES:
            with self.subTest(spec=spec, options=options):
                src = self.gen("in.wav", **spec)
                plain = run("render", src, self.path("a.wav"), *options)
                machine = run("render", src, self.path("b.wav"), "--json", *options)
                self.assertEqual((plain.returncode, machine.returncode), (0, 0), plain.stderr + machine.stderr)
                self.assertNotIn("->", machine.stderr)  # the record replaces the summary line
                (record,) = json_records(machine.stdout)
                frames, seconds, rate, peak, clipped = summary_figures(plain.stderr)
                self.assertEqual(record["status"], "ok")
                self.assertEqual((record["frames"], round(record["seconds"], 2), record["sample_rate"]),
                                 (frames, seconds, rate))
                self.assertEqual(f"{record['peak_dbfs']:.1f}", peak)
                self.assertEqual(record["clipped_samples"], clipped)
                self.assertEqual(record["output"], self.path("b.wav"))
                self.assertEqual(record["output_channels"], 6 if "6ch" in options else 2)

    def test_batch_records_and_audio_on_standard_output(self):
        a = self.gen("a.wav", channels=2, frames=4800)
        with open(self.path("bad.wav"), "w") as f:
            f.write("text")
        result = run("render", a, self.path("bad.wav"), "--output-dir", self.path("out"), "--json")
        self.assertEqual(result.returncode, 1)
        records = json_records(result.stdout)
        self.assertEqual(sorted(r["status"] for r in records), ["failed", "failed", "ok"])
        failed = [r for r in records if "error" in r]
        self.assertIn("not a sound file", failed[0]["error"])
        self.assertEqual(records[-1]["total"]["rendered"], 1)
        # A file name that is not UTF-8 (Latin-1): its record holds U+FFFD instead of failing the report (it
        # ended the batch by std::terminate).
        latin = self.gen(os.fsdecode(b"caf\xe9.wav"), channels=2, frames=4800)
        result = run("render", latin, a, "--output-dir", self.path("out2"), "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        records = json_records(result.stdout)
        self.assertEqual([r["status"] for r in records], ["ok", "ok", "ok"])
        self.assertIn("caf\ufffd.wav", " ".join(r.get("input", "") for r in records))
        # With the audio on standard output the records go to standard error.
        streamed = subprocess.run([ORLA, "render", a, "-", "--json"], capture_output=True, timeout=60)
        self.assertEqual(streamed.returncode, 0)
        self.assertEqual(streamed.stdout[:4], b"RIFF")
        (record,) = json_records(streamed.stderr.decode())
        self.assertEqual(record["output"], "standard output")


class Normalize(Workdir):
    """--normalize[=DBFS] renders twice and peaks at its target; a stream is rendered once, with a word."""

    CASES = [  # (input spec, options, target in dBFS)
        (dict(channels=6, frames=24000), ["--normalize"], -1.0),
        (dict(channels=6, frames=24000), ["--normalize=-3", "--output", "6ch"], -3.0),
        (dict(channels=2, frames=24000), ["--normalize=-0.5", "--format", "flac"], -0.5),
        (dict(channels=2, frames=24000), ["--input-gain", "-40", "--normalize=-6", "--subtype", "pcm24"], -6.0),
        (dict(channels=4, frames=24000), ["--normalize=0", "--subtype", "pcm16"], 0.0),
    ]

    def test_files_peak_at_the_target(self):
        for spec, options, target in self.CASES:
            with self.subTest(options=options):
                src = self.gen("in.wav", **spec)
                out = self.path("out.flac" if "flac" in options else "out.wav")
                result = run("render", src, out, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertAlmostEqual(peak_dbfs(out), target, delta=0.01)
                self.assertIn("normalized by", result.stderr)
                self.assertIn(" 0 clipped samples", result.stderr)
                os.remove(out)

    def test_streams_are_accepted(self):
        src = self.gen("in.wav", channels=6, frames=24000)
        with open(src, "rb") as f:
            data = f.read()
        result = subprocess.run([ORLA, "render", "-", self.path("out.wav"), "--normalize"], input=data,
                                capture_output=True, timeout=60)
        result.stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("standard input is a stream, which cannot be read twice for --normalize: rendered once, "
                      "with the safety limiter at -1.0 dBFS instead", result.stderr)
        self.assertEqual(self.info(self.path("out.wav"))[2], 24000)
        self.assertLessEqual(peak_dbfs(self.path("out.wav")), -1.0)

    def test_bad_targets(self):
        src = self.gen("in.wav", channels=2, frames=480)
        for value in ("1", "-61", "loud"):
            with self.subTest(value=value):
                result = run("render", src, self.path("out.wav"), f"--normalize={value}")
                self.assertEqual(result.returncode, 2)
                self.assertIn("--normalize", result.stderr)
                self.assert_only("in.wav")


class SevenOne(Workdir):
    """Eight-channel files are 7.1, folded to 5.1 (each side's back and side surround at -3 dB into its
    surround channel) and rendered like the library fed that 5.1."""

    WAV_ORDER = "0,1,2,3,4,5,6,7"  # the file channels of FL FR FC LFE BL BR SL SR
    CASES = [  # (input spec, options, parameters of the reference rendering, file channels of the speakers)
        (dict(format="wav"), [], ["outputs=2", "5=1", "6=1"], WAV_ORDER),
        (dict(format="wavex", map="L,R,C,LFE,BL,BR,SL,SR"), [], ["outputs=2", "5=1", "6=1"], WAV_ORDER),
        (dict(format="wavex"), ["--output", "speakers"], ["outputs=2", "5=1", "6=0"], WAV_ORDER),  # old mask
        (dict(format="wav", rate=44100), ["--output", "6ch", "--crossover", "120"],
         ["outputs=6", "1=1", "5=1", "6=2", "20=1"], WAV_ORDER),
        (dict(format="ogg"), [], ["outputs=2", "5=1", "6=1"], "0,2,1,7,5,6,3,4"),
        (dict(format="flac"), ["--preset", "games"], None, WAV_ORDER),
    ]

    def test_folded_like_the_library_fed_5_1(self):
        for spec, options, params, order in self.CASES:
            with self.subTest(spec=spec, options=options):
                ext = {"wavex": "wav"}.get(spec["format"], spec["format"])
                src = self.gen(f"in.{ext}", channels=8, frames=10007, **spec)
                out = self.path("out.wav")
                result = run("render", src, out, "--json", "-v", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("7.1 (in the", result.stderr)
                (record,) = json_records(result.stdout)
                self.assertEqual(record["input_channels"], 8)
                if params is None:  # the parameters the command sent, as its record lists them
                    params = [f"outputs={record['output_channels']}"] + [f"{p['id']}={p['value']}"
                                                                         for p in record["parameters"]]
                tool("reference", src, out, *params, "fold=1", f"order={order}")
                os.remove(src)

    def test_unplaceable_maps(self):
        src = self.gen("in.wav", channels=8, format="wavex", frames=480, map="L,R,C,LFE,BL,BR,SL,TC")
        result = run("render", src, self.path("out.wav"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("channel map (left, right, center, LFE, rear left, rear right, side left, top center) "
                      "cannot be placed", result.stderr)
        self.assert_only("in.wav")


class Limit(Workdir):
    """--limit: no sample above -0.1 dBFS, even on a +12 dB burst, and bit for bit the plain render where
    nothing reaches the ceiling."""

    def test_loud_material_stays_below_the_ceiling(self):
        cases = [  # (input spec, options)
            (dict(channels=6, frames=48000), ["--input-gain", "12"]),
            (dict(channels=6, frames=48000), ["--input-gain", "12", "--output", "6ch", "--subtype", "pcm16"]),
            (dict(channels=2, frames=48000), ["--input-gain", "12", "--limiter-depth", "0"]),
            (dict(channels=8, frames=48000), ["--normalize=0"]),
        ]
        for spec, options in cases:
            with self.subTest(spec=spec, options=options):
                src = self.gen("in.wav", **spec)
                loud = run("render", src, self.path("loud.wav"), *options)
                limited = run("render", src, self.path("limited.wav"), "--limit", "--json", *options)
                self.assertEqual((loud.returncode, limited.returncode), (0, 0), loud.stderr + limited.stderr)
                self.assertGreater(float(summary_figures(loud.stderr)[3]), -0.1)  # the burst went over
                # 16-bit samples may round half a step above the float ceiling.
                step = 0.5 / 32767 if "pcm16" in options else 0.0
                self.assertLessEqual(10 ** (peak_dbfs(self.path("limited.wav")) / 20), 10 ** (-0.1 / 20) + step)
                (record,) = json_records(limited.stdout)
                self.assertEqual(record["clipped_samples"], 0)
                self.assertGreater(record["limited_samples"], 0)
                if "pcm16" in options:  # the plain render clipped, and says what helps
                    self.assertIn("clipped samples (--normalize or --limit keeps the render below full scale)",
                                  loud.stderr)

    def test_quiet_material_is_untouched(self):
        for spec, options in ((dict(channels=6, frames=24000), ["--input-gain", "-12"]),
                              (dict(channels=2, frames=24000), ["--output-gain", "-6", "--format", "flac"])):
            with self.subTest(spec=spec, options=options):
                src = self.gen("in.wav", **spec)
                ext = ".flac" if "flac" in options else ".wav"
                self.assertEqual(run("render", src, self.path("plain" + ext), "-q", *options).returncode, 0)
                self.assertEqual(run("render", src, self.path("limited" + ext), "-q", "--limit", *options).returncode,
                                 0)
                with open(self.path("plain" + ext), "rb") as a, open(self.path("limited" + ext), "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the limiter changed quiet material")


class Presets(Workdir):
    """--preset NAME fills what neither a settings file nor the command line names."""

    def test_precedence(self):
        src = self.gen("in.wav", channels=6, frames=4800)
        with open(self.path("s.toml"), "w") as f:
            f.write('surround-level = 55\n')
        with open(self.path("p.toml"), "w") as f:
            f.write('preset = "late-night"\ncenter-shelf = 10\n')
        cases = [  # (options, parameter values expected among those sent)
            (["--preset", "games"], {6: 1, 13: 80, 11: 45, 9: 15, 8: 1}),
            (["--preset", "games", "--settings", self.path("s.toml")], {13: 55, 11: 45}),
            (["--preset", "games", "--settings", self.path("s.toml"), "--surround-level", "5"], {13: 5, 11: 45}),
            (["--preset", "film-headphones", "--output", "6ch"], {6: 2, 1: 1, 2: -9, 13: 70}),
            (["--preset", "games", "--param", "13=33"], {13: 33}),
            (["--settings", self.path("p.toml")], {2: -12, 7: 0, 10: 10, 18: 100}),
            (["--settings", self.path("p.toml"), "--preset", "neutral"], {10: 10, 11: 0, 13: 60}),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                result = run("render", src, self.path("out.wav"), "--json", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                (record,) = json_records(result.stdout)
                sent = {p["id"]: p["value"] for p in record["parameters"]}
                self.assertEqual({k: sent.get(k, 60 if k == 13 else None) for k in expected}, expected)

    def test_listed_and_checked(self):
        listing = run("presets")
        self.assertEqual(listing.returncode, 0)
        for name in ("film-headphones", "music-speakers", "games", "late-night"):
            self.assertIn(name + "\n", listing.stdout)
        self.assertIn("--surround-level 80", listing.stdout)
        src = self.gen("in.wav", channels=2, frames=480)
        wrong = run("render", src, self.path("out.wav"), "--preset", "loud")
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("--preset: 'loud' is not one of film-headphones", wrong.stderr)


class Settings(Workdir):
    """--settings FILE reads named options, --save-settings FILE writes them; explicit options win."""

    def sent(self, *args):
        result = run("render", self.src, self.path("out.wav"), "--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        (record,) = json_records(result.stdout)
        return {p["id"]: p["value"] for p in record["parameters"]}

    def write(self, text):
        path = self.path("s.toml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_precedence(self):
        self.src = self.gen("in.wav", channels=6, frames=4800)
        cases = [  # (settings file, explicit options, parameter values expected among those sent)
            ("surround-level = 80\n", [], {13: 80}),
            ("surround-level = 80\n", ["--surround-level", "20"], {13: 20}),
            ('param = ["13=75"]\n', ["--surround-level", "20"], {13: 20}),
            ("surround-level = 80\n", ["--param", "13=10"], {13: 10}),
            ('output = "speakers"\nbass = false\ncrossover = 120\n', [], {6: 0, 7: 0, 20: 1}),
            ('output = "6ch"\n', ["--output", "headphones"], {6: 1}),
        ]
        for text, options, expected in cases:
            with self.subTest(settings=text, options=options):
                sent = self.sent("--settings", self.write(text), *options)
                self.assertEqual({k: sent.get(k) for k in expected}, expected)

    def test_saved_settings_render_the_same(self):
        self.src = self.gen("in.wav", channels=6, frames=4800)
        options = ["--surround-level", "35", "--bass", "off", "--crossover", "160Hz", "--output", "6ch",
                   "--param", "12=90", "--normalize=-2"]
        saved = self.path("saved.toml")
        direct = run("render", self.src, self.path("a.wav"), "--json", "--save-settings", saved, *options)
        loaded = run("render", self.src, self.path("b.wav"), "--json", "--settings", saved)
        self.assertEqual((direct.returncode, loaded.returncode), (0, 0), direct.stderr + loaded.stderr)
        self.assertEqual(json_records(direct.stdout)[0]["parameters"], json_records(loaded.stdout)[0]["parameters"])
        with open(self.path("a.wav"), "rb") as a, open(self.path("b.wav"), "rb") as b:
            self.assertTrue(a.read() == b.read())
        # Saving alone needs no files.
        only = run("render", "--save-settings", self.path("only.toml"), "--space-level", "10")
        self.assertEqual(only.returncode, 0, only.stderr)
        with open(self.path("only.toml")) as f:
            self.assertIn("spatial-space = 10", f.read())  # saved under the option's current name

    def test_bad_files(self):
        self.src = self.gen("in.wav", channels=2, frames=480)
        cases = [  # (settings text, or a path to name instead, texts of the message)
            ("surround = 80\n", ["s.toml', line 1: unknown setting 'surround'"]),
            ("surround-level = [1]\n", ["surround-level must be"]),
            ("surround-level = 180\n", ["s.toml', line 1: --surround-level", "0..100"]),
            ('output = "speakers"\n\nbass-level = 180\n', ["settings file '", "s.toml', line 3: --bass-level: '180'"]),
            ('param = [\n  "13=75",\n  "13 75",\n]\n', ["s.toml', line 3: --param: '13 75' is not ID=VALUE"]),
            ('output = "loud"\n', ["s.toml', line 1: --output"]),
            ("normalize = 3\n", ["s.toml', line 1: --normalize: '3'"]),
            ("surround-level = \n", ["cannot read settings file", "line 1"]),
            (("folder",), ["cannot read settings file", "it is a folder"]),
            (("/dev/urandom",), ["cannot read settings file '/dev/urandom': it is not a regular file"]),
            (("/dev/null",), ["cannot read settings file '/dev/null': it is not a regular file"]),
            (("none.toml",), ["cannot read settings file", "none.toml", "No such file"]),
        ]
        os.mkdir(self.path("folder"))
        for text, messages in cases:
            with self.subTest(settings=text):
                path = self.write(text) if isinstance(text, str) else (
                    text[0] if text[0].startswith("/") else self.path(text[0]))
                result = run("render", self.src, self.path("out.wav"), "--settings", path)
                self.assertEqual(result.returncode, 2, result.stderr)
                for m in messages:
                    self.assertIn(m, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.wav")))

    def test_saving_has_the_protections_of_an_output(self):
        self.src = self.gen("in.wav", channels=2, frames=480)
        with open(self.src, "rb") as f:
            source = f.read()
        os.link(self.src, self.path("hard.wav"))
        os.symlink("in.wav", self.path("soft.toml"))
        cases = [  # (file saved to, its mode before (None: absent), options, status, message, file afterwards)
            ("in.wav", None, [], 1, "--save-settings: output '{d}/in.wav' is the same file as the render's file",
             source),
            ("hard.wav", None, [], 1, "is the same file as the render's file '{d}/in.wav'", source),
            ("soft.toml", None, [], 1, "is the same file as the render's file '{d}/in.wav'", None),
            ("out.wav", 0o644, [], 1, "is the same file as the render's file '{d}/out.wav'", b"precious"),
            ("ro.toml", 0o444, [], 1, "output '{d}/ro.toml' is write-protected (mode 0444); --force replaces it",
             b"precious"),
            ("ro.toml", 0o444, ["--force"], 0, None, "toml"),
            ("new.toml", None, [], 0, None, "toml"),
            ("eq.txt", 0o644, ["--eq", self.path("eq.txt")], 1, "is the same file as the --eq file", b"precious"),
            # TOML holds UTF-8 only: a Latin-1 name was saved mangled, and the file named another one.
            ("latin.toml", None, ["--eq", os.fsdecode(b"eq\xe9.txt")], 2, "is not UTF-8 text", None),
        ]
        for name, mode, options, status, message, after in cases:
            with self.subTest(name=name, options=options):
                target = self.path(name)
                with open(self.src, "wb") as f:  # the same inode: hard.wav stays a link to it
                    f.write(source)
                for n in ("ro.toml", "new.toml", "out.wav", "eq.txt"):
                    if os.path.exists(self.path(n)):
                        os.chmod(self.path(n), 0o644)
                        os.remove(self.path(n))
                if mode is not None:
                    with open(target, "wb") as f:
                        f.write(b"precious")
                    os.chmod(target, mode)
                result = run("render", self.src, self.path("out.wav"), "-q", "--surround-level", "30",
                             "--save-settings", target, *options)
                self.assertEqual(result.returncode, status, result.stderr)
                if message:
                    self.assertIn(message.format(d=self.dir), result.stderr)
                    self.assertEqual(name == "out.wav", os.path.exists(self.path("out.wav")))
                with open(self.path("in.wav"), "rb") as f:
                    self.assertEqual(f.read(), source)
                if after == "toml":
                    with open(target) as f:
                        self.assertIn("surround-level = 30", f.read())
                    if mode is not None:
                        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode)
                elif after is not None:
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), after)
                self.assertFalse([n for n in os.listdir(self.dir) if ".orla-" in n])


class Conventions(Workdir):
    """--version and version, -v naming the rendering, the installed man page and bash completion."""

    def test_version(self):
        a, b = run("--version"), run("version")
        self.assertEqual((a.returncode, b.returncode), (0, 0))
        self.assertEqual(a.stdout, b.stdout)
        self.assertRegex(a.stdout, r"^orla \d+\.\d+\.\d+\nliborla \d+\.\d+\.\d+\nlibsndfile")

    def test_verbose_names_the_rendering(self):
        cases = [  # (input spec, options, texts of the -v lines)
            (dict(channels=6, rate=48000), ["--surround-level", "70"],
             ["5.1 input (6 channels) rendered for headphones (2 channels) at 48000 Hz (48 kHz tables)",
              "Configure(48000, 6, 2, every block on), then SetParameter 5=1 (--input 5.1), "
              "6=1 (--output headphones), 13=70 (--surround-level 70)"]),
            (dict(channels=2, rate=44100), [], ["stereo input on the stereo path", "44.1 kHz tables", "5=0", "6=0"]),
            (dict(channels=4, rate=32000), ["--output", "6ch"], ["quad input", "six channels", "32 kHz tables",
                                                                 "1=1 (--allow-6ch on)"]),
            (dict(channels=2, rate=96000), [], ["96000 Hz (designed coefficients, from the 48 kHz tables)"]),
            (dict(channels=2, rate=22050), [], ["22050 Hz (designed coefficients, from the 32 kHz tables, run at "
                                                "44100 Hz inside, 56 frames of latency)"]),
            (dict(channels=2, rate=16000), [], ["16000 Hz (32 kHz tables, run at 32000 Hz inside"]),
        ]
        for spec, options, texts in cases:
            with self.subTest(spec=spec, options=options):
                src = self.gen("in.wav", frames=480, **spec)
                result = run("render", src, self.path("out.wav"), "-v", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                for text in texts:
                    self.assertIn(text, result.stderr)

    def test_summary_names_the_rate_and_its_coefficients(self):
        cases = [(48000, "at 48000 Hz (48 kHz tables), "),
                 (38050, "at 38050 Hz (44.1 kHz tables), "),
                 (96000, "at 96000 Hz (designed coefficients, from the 48 kHz tables), "),
                 (11025, "at 11025 Hz (designed coefficients, from the 32 kHz tables, run at 33075 Hz inside, "
                         "56 frames of latency taken out), "),
                 (16000, "at 16000 Hz (32 kHz tables, run at 32000 Hz inside, 56 frames of latency taken out), "),
                 (16000, "at 16000 Hz (32 kHz tables, run at 32000 Hz inside, 56 frames of latency kept), ",
                  "--keep-latency")]
        for rate, text, *options in cases:
            with self.subTest(rate=rate, options=options):
                src = self.gen("in.wav", channels=2, rate=rate, frames=480)
                result = run("render", src, self.path("out.wav"), *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(text, result.stderr)
                quiet = run("render", src, self.path("out.wav"), "-q")
                self.assertEqual((quiet.returncode, quiet.stderr), (0, ""))

    def test_repeated_options_take_the_last(self):
        src = self.gen("in.wav", channels=6, frames=4800)
        out = self.path("out.wav")
        cases = [  # (options, what -v says was sent)
            (["--surround-level", "50", "--surround-level", "70"], "13=70 (--surround-level 70)"),
            (["--output", "6ch", "--output", "speakers"], "6=0 (--output speakers)"),
            (["--limit", "--limit", "--param", "13=20", "--param", "12=30"], "12=30 (--center-presence 30), "
                                                                             "13=20 (--surround-level 20)"),
        ]
        for options, sent in cases:
            with self.subTest(options=options):
                result = run("render", src, out, "-v", "-f", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(sent, result.stderr)
        result = run("response", "--rate", "44100", "--rate", "32000", "--frequency", "1000", "--frequency", "2000")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({line.split(",")[2] for line in result.stdout.splitlines()[1:]}, {"1000", "2000"})

    def test_normalize_value_needs_an_equals_sign(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        for value in ("-3", "0", "-0.5"):
            with self.subTest(value=value):
                result = run("render", src, self.path("out.wav"), "--normalize", value)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"--normalize takes its target after '=': --normalize={value}", result.stderr)
        self.assert_only("in.wav")
        # A file name after it is still a file: --normalize alone means -1 dBFS.
        result = run("render", "--normalize", src, self.path("out.wav"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("normalized by", result.stderr)

    def test_input_layouts_that_drop_or_lack_channels(self):
        files = {n: self.gen(f"in{n}.wav", channels=n, frames=4800) for n in (2, 4, 6, 8)}
        cases = [  # (channels, --input, warning or error text: None renders without either)
            (6, "stereo", "warning: --input stereo renders only L, R and LFE of the 6-channel input "
                          f"'{files[6]}': C, Ls and Rs are dropped"),
            (6, "stereo-network", "C, Ls and Rs are dropped"),
            (6, "quad", "warning: --input quad renders only L, R, LFE, Ls and Rs of the 6-channel input "
                        f"'{files[6]}': C is dropped"),
            (8, "stereo", "of the 7.1 input (folded to 5.1) "),
            (4, "stereo", "Ls and Rs are dropped"),
            (6, "5.1", None), (4, "quad", None), (2, "stereo-network", None), (8, "5.1", None),
            (2, "5.1", "error: --input 5.1 needs C, LFE, Ls and Rs, which the 2-channel input"),
            (2, "quad", "error: --input quad needs Ls and Rs, which the 2-channel input"),
            (4, "5.1", "error: --input 5.1 needs C and LFE, which the 4-channel input"),
        ]
        out = self.path("out.wav")
        for channels, layout, text in cases:
            with self.subTest(channels=channels, layout=layout):
                result = run("render", files[channels], out, "--input", layout, "-q", "--json")
                error = text is not None and "error:" in text
                self.assertEqual(result.returncode, 2 if error else 0, result.stderr)
                if text is None:
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertIn(text, result.stderr)
                if error:
                    self.assertFalse(os.path.exists(out))
                else:
                    warnings = json_records(result.stdout)[0]["warnings"]
                    self.assertEqual(len(warnings), 0 if text is None else 1, warnings)
                    os.remove(out)

    def test_help_of_every_command(self):
        """Every command the help lists, and the commands of those, answer --help and -h on standard output."""
        seen = []

        def walk(*path):
            for flag in ("--help", "-h"):
                result = run(*path, flag)
                self.assertEqual((result.returncode, result.stderr), (0, ""), path)
                self.assertIn("Usage: " + " ".join(("orla",) + path), result.stdout)
            seen.append(" ".join(path))
            for command in listed_commands(result.stdout):
                walk(*path, command)

        walk()
        self.assertIn("stereo, quad, 5.1 and 7.1", run("--help").stdout)
        render_help = " ".join(run("render", "--help").stdout.split())
        self.assertRegex(render_help, r"--output MODE .*default: headphones for 4, 6 and 8 channels \(7\.1\)")
        self.assertRegex(render_help, r"--input LAYOUT .*default: auto .*7\.1")
        for command in ("render", "demo", "params", "presets", "response", "version", "completion", "pipewire",
                        "pipewire install", "pipewire remove"):
            self.assertIn(command, seen)

    def test_man_page_documents_every_command(self):
        """The man page has a section for every command with every option of its option table (as the bash
        completion, which walks the table itself, offers them) and says each thing once."""
        if not BUILD_DIR:
            self.skipTest("ORLA_BUILD_DIR is not set")
        page_path = os.path.join(BUILD_DIR, "cli", "orla.1")
        if not os.path.isfile(page_path):
            self.skipTest("help2man is not installed: no man page was built")
        with open(page_path) as f:
            page = f.read()
        sections = {m[1]: m[2] for m in re.finditer(r'^\.SS "orla ([^"]+)"\n(.*?)(?=^\.S[SH] )', page, re.M | re.S)}
        table = completion_table(run("completion", "bash").stdout)
        self.assertGreaterEqual(len(table), 8)
        for command, options in table.items():
            with self.subTest(command=command):
                # A command with commands of its own documents their options in their sections.
                text = "".join(body for name, body in sections.items() if name.split()[0] == command)
                self.assertIn(command, sections)
                for option in options:
                    self.assertRegex(text, r"(^|[\s,])" + re.escape(option.replace("-", "\\-")) + r"\b", option)
        description = page.split(".SH DESCRIPTION\n")[1].split("\n.SH ")[0]
        lines = [line for line in description.splitlines() if line.strip() and not line.startswith(".")]
        self.assertEqual(len(lines), len(set(lines)), description)
        self.assertNotIn("orla: renders", description)

    def test_installed_man_page_and_completion(self):
        if not BUILD_DIR:
            self.skipTest("ORLA_BUILD_DIR is not set")
        prefix = self.path("prefix")
        installed = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], capture_output=True,
                                   text=True, timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        page = os.path.join(prefix, "share/man/man1/orla.1")
        with open(page) as f:
            text = f.read()
        for section in (".SH NAME", ".SH SYNOPSIS", ".SH COMMANDS", '.SS "orla render"', ".SH PARAMETERS"):
            self.assertIn(section, text)
        for option in (r"\-\-output\-dir", r"\-\-normalize", r"\-\-surround\-level", r"\-\-json"):
            self.assertIn(option, text)
        script = os.path.join(prefix, "share/bash-completion/completions/orla")
        self.assertTrue(os.path.isfile(script))
        if not os.path.isfile("/usr/share/bash-completion/bash_completion"):
            self.skipTest("bash-completion is not installed; the completion script was not run")
        cases = [  # (words typed, the word being completed, completions expected among the offers)
            (["orla", ""], "", ["render", "demo", "params", "version"]),
            (["orla", "render", "--out"], "--out", ["--output", "--output-dir"]),
            (["orla", "render", "--output", ""], "", ["speakers", "headphones", "6ch"]),
            (["orla", "render", "--spatial-mode", "c"], "c", ["crossfeed"]),
            (["orla", "demo", "--format", "fl"], "fl", ["flac"]),
            (["orla", "pipewire", ""], "", ["install", "remove", "set", "status"]),
            (["orla", "pipewire", "install", "--st"], "--st", ["--stereo"]),
        ]
        for words, _, expected in cases:
            with self.subTest(words=words):
                shell = ("source /usr/share/bash-completion/bash_completion; source \"$1\"; "
                         "COMP_WORDS=(\"${@:2}\"); COMP_CWORD=$(( $# - 2 )); COMP_LINE=\"${*:2}\"; "
                         "COMP_POINT=${#COMP_LINE}; _orla; printf '%s\\n' \"${COMPREPLY[@]}\"")
                result = subprocess.run(["bash", "-c", shell, "bash", script, *words], capture_output=True,
                                        text=True, timeout=60)
                offers = result.stdout.split()
                for word in expected:
                    self.assertIn(word, offers, result.stderr)


if __name__ == "__main__":
    main()
