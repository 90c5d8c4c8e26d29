#!/usr/bin/env python3
"""Integration tests of the orla command.

Runs the built program (ORLA_CLI) on files that the helper (ORLA_CLI_TOOL) generates; the helper also
renders the same samples through the library's public interface and compares them with the command's
output bit for bit. Usage: cli_test.py [TestClass ...]
"""
import json
import math
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ORLA = os.environ.get("ORLA_CLI", "orla")
TOOL = os.environ.get("ORLA_CLI_TOOL", "cli_tool")


def sparse_wav(path, channels, rate, frames):
    """A 16-bit PCM WAV of silence that takes no room on disk: a header, then a hole."""
    data = frames * channels * 2
    header = (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + b"fmt " +
              struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) +
              b"data" + struct.pack("<I", data))
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(len(header) + data)


def run(*args, **kwargs):
    return subprocess.run([ORLA, *args], capture_output=True, text=True, errors="replace", timeout=60, **kwargs)


def tool(*args):
    result = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"cli_tool {' '.join(args)} failed: {result.stderr}")
    return result.stdout


def wav_format(data):
    """The fmt chunk of a WAV, read here rather than through libsndfile: (format tag, channels, rate, bits,
    channel mask, sub-format tag); the last two are None for a header that is not extensible."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("not a WAV file")
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            body = data[pos + 8:pos + 8 + size]
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag != 0xFFFE:
                return tag, channels, rate, bits, None, None
            extra, valid, mask, sub = struct.unpack("<HHIH", body[16:26])
            if extra != 22 or valid != bits or body[26:40] != bytes.fromhex("000000001000800000aa00389b71"):
                raise AssertionError(f"a malformed extensible header: {body.hex()}")
            return tag, channels, rate, bits, mask, sub
        pos += 8 + size + (size & 1)
    raise AssertionError("no fmt chunk")


class Workdir(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="orla-cli-", dir=os.getcwd())
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def gen(self, name, **spec):
        path = self.path(name)
        tool("gen", path, *(f"{k}={v}" for k, v in spec.items()))
        return path

    def info(self, path):
        channels, rate, frames = tool("info", path).split()
        return int(channels), int(rate), int(frames)

    def assert_only(self, *names):
        """The work folder holds exactly these files: no output, no temporary file left behind."""
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))


class Render(Workdir):
    """Each layout renders with the right channel count and length, sample for sample what the library
    produces through the public interface with the parameters the command should have set."""

    CASES = [
        # (input spec, command options, output channels, parameters the command sets, in id order)
        (dict(channels=6, rate=48000, format="wavex"), [], 2, ["5=1", "6=1"]),
        (dict(channels=6, rate=44100, format="wav"), ["--output", "6ch"], 6, ["1=1", "5=1", "6=2"]),
        (dict(channels=6, rate=48000, format="flac"),
         ["--bypass", "--crossover", "120", "--param", "13=75", "--surround-level", "20", "--param", "20=2"], 2,
         ["0=0", "5=1", "6=1", "13=75", "20=2"]),
        (dict(channels=4, rate=48000, format="flac"), [], 2, ["5=3", "6=1"]),
        (dict(channels=4, rate=44100, format="aiff", subtype="pcm16"),
         ["--output", "speakers", "--surround-level", "40", "--lfe-bass", "off"], 2,
         ["5=3", "6=0", "13=40", "21=0"]),
        (dict(channels=2, rate=44100, format="wav"), [], 2, ["5=0", "6=0"]),
        (dict(channels=2, rate=48000, format="ogg"),
         ["--output", "headphones", "--spatial-mode", "crossfeed", "--bass-size", "150hz", "--limiter-depth",
          "50", "--input-gain", "-3"], 2, ["2=-3", "5=0", "6=1", "8=3", "15=1", "18=50"]),
        (dict(channels=2, rate=48000, format="wav"), ["--output", "6ch"], 6, ["1=1", "5=0", "6=2"]),
        (dict(channels=2, rate=44100, format="wav"), ["--input", "stereo-network", "--param", "6=1"], 2,
         ["5=2", "6=1"]),
    ]

    def test_layouts_match_the_library(self):
        frames = 10007  # neither a whole chunk nor a whole block
        for spec, options, outputs, params in self.CASES:
            with self.subTest(spec=spec, options=options):
                ext = {"wavex": "wav"}.get(spec["format"], spec["format"])
                src = self.gen(f"in.{ext}", frames=frames, **spec)
                out = self.path("out.wav")
                result = run("render", src, out, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.info(out), (outputs, spec["rate"], frames))
                tool("reference", src, out, f"outputs={outputs}", *params)
                self.assertRegex(result.stderr, rf"{frames} frames, .* peak (-?\d+\.\d|-inf) dBFS, 0 clipped")
                os.remove(src)
                os.remove(out)

    # (input channels, options the comparison starts from, the option under test, parameters the command
    # should set in all, in id order). Each option must reach its own parameter and change the output.
    STEREO, SIX = ["5=0", "6=0"], ["1=1", "5=1", "6=2"]
    OPTION_CASES = [
        (2, [], ["--processing", "off"], ["0=0"] + STEREO),
        (2, [], ["--input-gain", "-10"], ["2=-10"] + STEREO),
        (2, [], ["--output-gain", "-10"], ["3=-10"] + STEREO),
        (2, ["--bypass"], ["--bypass-gain", "-10"], ["0=0", "4=-10"] + STEREO),
        (2, [], ["--bass", "off"], STEREO + ["7=0"]),
        (2, [], ["--bass-size", "400"], STEREO + ["8=7"]),
        (2, [], ["--bass-level", "90"], STEREO + ["9=90"]),
        (2, [], ["--presence-level", "90"], STEREO + ["11=90"]),
        (2, [], ["--spatial", "no"], STEREO + ["14=0"]),
        (2, [], ["--spatial-mode", "mono-band"], STEREO + ["15=2"]),
        (2, [], ["--space-level", "20"], STEREO + ["16=20"]),
        (2, [], ["--spatial-center-level", "90"], STEREO + ["17=90"]),
        (2, ["--input-gain", "12"], ["--limiter-depth", "0"], ["2=12"] + STEREO + ["18=0"]),
        (2, [], ["--shelf-level", "90"], STEREO + ["19=90"]),
        (6, ["--output", "6ch"], ["--center-shelf-level", "90"], SIX + ["10=90"]),
        (6, ["--output", "6ch"], ["--center-presence-level", "90"], SIX + ["12=90"]),
        (6, ["--output", "6ch"], ["--surround-level", "10"], SIX + ["13=10"]),
        (6, ["--output", "6ch"], ["--crossover", "200Hz"], SIX + ["20=3"]),
        (6, ["--output", "6ch"], ["--lfe-bass", "off"], SIX + ["21=0"]),
        (6, ["--output", "6ch"], ["--lfe-bass-size", "4"], SIX + ["22=4"]),
        (6, ["--output", "6ch"], ["--lfe-bass-level", "90"], SIX + ["23=90"]),
        # The options named after their symbols, beside the earlier names above.
        (2, [], ["--presence", "90"], STEREO + ["11=90"]),
        (2, [], ["--spatial-space", "20"], STEREO + ["16=20"]),
        (2, [], ["--spatial-center", "90"], STEREO + ["17=90"]),
        (2, [], ["--shelf", "90"], STEREO + ["19=90"]),
        (6, ["--output", "6ch"], ["--center-shelf", "90"], SIX + ["10=90"]),
        (6, ["--output", "6ch"], ["--center-presence", "90"], SIX + ["12=90"]),
    ]

    def test_every_named_option_sets_its_parameter(self):
        inputs = {2: self.gen("stereo.wav", channels=2, rate=44100, frames=4800),
                  6: self.gen("surround.wav", channels=6, rate=48000, frames=4800)}
        baselines = {}
        for channels, base, option, params in self.OPTION_CASES:
            with self.subTest(option=option):
                src = inputs[channels]
                key = (channels, tuple(base))
                if key not in baselines:
                    baselines[key] = self.path(f"base{len(baselines)}.wav")
                    self.assertEqual(run("render", src, baselines[key], "-q", *base).returncode, 0)
                out = self.path("out.wav")
                result = run("render", src, out, "-q", *base, *option)
                self.assertEqual(result.returncode, 0, result.stderr)
                tool("reference", src, out, f"outputs={6 if '6ch' in base else 2}", *params)
                with open(out, "rb") as a, open(baselines[key], "rb") as b:
                    self.assertTrue(a.read() != b.read(), f"{option} left the output as it was")

    def test_output_formats(self):
        src = self.gen("in.wav", channels=6, rate=48000, frames=4800)
        cases = [  # (output name, options, expected libsndfile major format name)
            ("out.wav", [], "wav"),
            ("out.flac", [], "flac"),
            ("out.aiff", ["--subtype", "pcm16"], "aiff"),
            ("out", ["--format", "caf"], "caf"),
            ("out.ogg", ["--output", "6ch"], "ogg"),
        ]
        for name, options, _ in cases:
            with self.subTest(name=name):
                out = self.path(name)
                result = run("render", src, out, "-q", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                channels, rate, frames = self.info(out)
                self.assertEqual((channels, rate), (6 if "6ch" in options else 2, 48000))
                # The room reserved for an uncompressed render ahead is given back past its end.
                st = os.stat(out)
                self.assertLessEqual(st.st_blocks * 512, -(-st.st_size // 4096) * 4096, name)
        with open(self.path("out.flac"), "rb") as f:
            self.assertEqual(f.read(4), b"fLaC")

    def test_symbolic_link_output_keeps_the_link(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        os.mkdir(self.path("elsewhere"))
        with open(self.path("elsewhere/target.wav"), "wb") as f:
            f.write(b"old")
        os.symlink("elsewhere/target.wav", self.path("link.wav"))
        self.assertEqual(run("render", src, self.path("link.wav"), "-q").returncode, 0)
        self.assertTrue(os.path.islink(self.path("link.wav")))
        self.assertEqual(self.info(self.path("elsewhere/target.wav"))[0], 2)
        self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), ["target.wav"])

    def test_integer_output_counts_clipped_samples(self):
        # With 12 dB of gain on both sides the render goes beyond full scale: a float file keeps those
        # samples, a 16-bit file clips exactly the same ones.
        src = self.gen("in.wav", channels=6, rate=48000, frames=4800)
        loud = ["--input-gain", "12", "--output-gain", "12", "--limiter-depth", "0"]
        kept = run("render", src, self.path("float.wav"), *loud)
        clipped = run("render", src, self.path("pcm16.wav"), "--subtype", "pcm16", *loud)
        self.assertEqual((kept.returncode, clipped.returncode), (0, 0), kept.stderr + clipped.stderr)
        over = re.search(r"(\d+) above full scale kept", kept.stderr)
        count = int(re.search(r"(\d+) clipped samples", clipped.stderr).group(1))
        self.assertEqual(count, int(over.group(1)) if over else 0)


class ChannelMaps(Workdir):
    """A file's channel map places each channel by position; a map that cannot be placed is an error."""

    def test_permuted_maps_render_like_the_plain_order(self):
        cases = [  # (channels, map of the permuted file, plain channel each file channel carries)
            (6, "C,L,R,BL,BR,LFE", "2,0,1,4,5,3"),
            (6, "L,C,R,BL,BR,LFE", "0,2,1,4,5,3"),
            (6, "L,R,BL,BR,C,LFE", "0,1,4,5,2,3"),
        ]
        for channels, mapping, order in cases:
            with self.subTest(map=mapping):
                plain = self.gen("plain.aiff", channels=channels, format="aiff", frames=4800)
                permuted = self.gen("permuted.aiff", channels=channels, format="aiff", frames=4800, map=mapping,
                                    order=order)
                for src, out in ((plain, "a.wav"), (permuted, "b.wav")):
                    result = run("render", src, self.path(out), "-q", "--output", "6ch")
                    self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path("a.wav"), "rb") as a, open(self.path("b.wav"), "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the permuted file rendered differently")

    def test_side_channels_count_as_surrounds(self):
        src = self.gen("in.wav", channels=6, format="wavex", frames=4800, map="L,R,C,LFE,SL,SR")
        out = self.path("out.wav")
        self.assertEqual(run("render", src, out, "-q").returncode, 0)
        tool("reference", src, out, "outputs=2", "5=1", "6=1")

    def test_ogg_six_channels_in_vorbis_order(self):
        # Ogg carries no map: its six channels are L C R Ls Rs LFE, read and written in that order.
        src = self.gen("in.ogg", channels=6, format="ogg", frames=9600)
        out = self.path("out.wav")
        self.assertEqual(run("render", src, out, "-q").returncode, 0)
        tool("reference", src, out, "outputs=2", "5=1", "6=1", "order=0,2,1,5,3,4")
        plain = self.gen("plain.wav", channels=6, frames=9600)
        for name in ("six.wav", "six.ogg"):
            self.assertEqual(run("render", plain, self.path(name), "-q", "--output", "6ch").returncode, 0)
        want = [float(v) for v in tool("energy", self.path("six.wav")).split()]
        got = [float(v) for v in tool("energy", self.path("six.ogg")).split()]
        for file_channel, channel in enumerate((0, 2, 1, 4, 5, 3)):  # lossy: energies within a margin
            self.assertTrue(0.7 < got[file_channel] / want[channel] < 1.4,
                            f"Ogg channel {file_channel}: {got} against {want}")

    def test_unplaceable_maps(self):
        cases = [
            (4, "L,R,C,BC", "rear center"),
            (4, "L,R,C,LFE", "L, R, Ls, Rs"),
        ]
        for channels, mapping, message in cases:
            with self.subTest(map=mapping):
                src = self.gen("in.aiff", channels=channels, format="aiff", frames=480, map=mapping)
                result = run("render", src, self.path("out.wav"))
                self.assertEqual(result.returncode, 1)
                self.assertIn("in.aiff", result.stderr)
                self.assertIn(message, result.stderr)
                self.assert_only("in.aiff")


class Errors(Workdir):
    """Every error names the file and the cause, exits 1 (failure) or 2 (usage) and leaves nothing behind;
    an existing output survives."""

    def test_errors(self):
        good = self.gen("in.wav", channels=2, frames=4800)
        self.gen("mono.wav", channels=1, frames=480)
        self.gen("three.wav", channels=3, frames=480)
        with open(self.path("text.wav"), "w") as f:
            f.write("not a sound file\n")
        os.symlink("in.wav", self.path("link.wav"))
        files = ["in.wav", "mono.wav", "three.wav", "text.wav", "link.wav"]
        p = self.path
        cases = [  # (arguments, exit status, texts the message holds)
            (["render", p("missing.wav"), p("out.wav")], 1, ["missing.wav", "No such file"]),
            (["render", p("text.wav"), p("out.wav")], 1, ["text.wav", "not a sound file"]),
            (["render", p("mono.wav"), p("out.wav")], 1, ["mono.wav", "1 channel", "supported layouts"]),
            (["render", p("three.wav"), p("out.wav")], 1, ["three.wav", "3 channels", "5.1 (6: L, R, C, LFE"]),
            (["render", good, p("no/such/out.wav")], 1, ["no/such", "does not exist"]),
            (["render", good, p("in.wav/out.wav")], 1, ["in.wav", "not a folder"]),
            (["render", good, good], 1, ["same file"]),
            (["render", good, p("link.wav")], 1, ["link.wav", "same file"]),
            (["render", good, p("out.wav"), "--frobnicate"], 2, ["--frobnicate"]),
            (["render", good], 2, ["OUTPUT"]),
            ([], 2, ["subcommand"]),
            (["render", good, p("out.wav"), "--spatial-mode", "wide"], 2, ["--spatial-mode", "'wide'", "crossfeed"]),
            (["render", good, p("out.wav"), "--output", "7.1"], 2, ["--output", "headphones"]),
            (["render", good, p("out.wav"), "--input", "mono"], 2, ["--input", "auto"]),
            (["render", good, p("out.wav"), "--surround-level", "150"], 2, ["--surround-level", "0..100"]),
            (["render", good, p("out.wav"), "--input-gain", "13"], 2, ["--input-gain", "dB -60..12"]),
            (["render", good, p("out.wav"), "--crossover", "100"], 2, ["--crossover", "120"]),
            (["render", good, p("out.wav"), "--param", "13"], 2, ["--param", "ID=VALUE"]),
            (["render", good, p("out.wav"), "--param", "30=1"], 2, ["parameter 30"]),
            (["render", good, p("out.wav"), "--output", "6ch", "--allow-6ch", "off"], 2, ["six-channel"]),
            (["render", good, p("out.mp3")], 2, [".mp3", "--format"]),
            (["render", good, p("out.flac"), "--subtype", "float"], 2, ["flac", "float"]),
        ]
        if os.geteuid() != 0:
            locked = p("locked")
            os.mkdir(locked, 0o555)
            files.append("locked")
            cases.append((["render", good, os.path.join(locked, "out.wav")], 1, ["locked", "not writable"]))
        else:  # root writes anywhere on a writable file system; /proc takes no new files
            cases.append((["render", good, "/proc/orla-out.wav"], 1, ["/proc", "cannot write"]))
        with open(good, "rb") as f:
            original = f.read()
        for args, status, texts in cases:
            with self.subTest(args=args[3:] or args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                for text in texts:
                    self.assertIn(text, result.stderr)
                self.assert_only(*files)
        with open(good, "rb") as f:
            self.assertTrue(f.read() == original, "the input changed")

    def test_existing_output_survives_a_failed_render(self):
        good = self.gen("in.wav", channels=6, frames=4800)
        self.gen("three.wav", channels=3, frames=480)
        out = self.path("out.wav")
        for args in (["three.wav"], ["in.wav", "--param", "30=1"], ["in.wav", "--surround-level", "-1"],
                     ["in.wav", "--output", "6ch", "--allow-6ch", "off"]):
            with self.subTest(args=args):
                with open(out, "wb") as f:
                    f.write(b"precious")
                result = run("render", self.path(args[0]), out, *args[1:])
                self.assertNotEqual(result.returncode, 0)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assert_only("in.wav", "three.wav", "out.wav")
        # A successful render replaces it.
        self.assertEqual(run("render", good, out, "-q").returncode, 0)
        self.assertEqual(self.info(out)[0], 2)


class SizeLimit(Workdir):
    """A render past the 4 GiB of a WAV file goes to RF64 under a .wav name, and is refused where the
    user named a format that cannot hold it; an hour of six float channels is 4 GiB."""

    def test_long_six_channel_render(self):
        src = self.path("hour.wav")
        sparse_wav(src, 6, 48000, 181_000_000)
        for name, options in (("out.wav", ["--format", "wav"]), ("out.aiff", [])):
            with self.subTest(name=name, options=options):
                result = run("render", src, self.path(name), "--output", "6ch", *options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("GiB", result.stderr)
                self.assertIn("--format rf64", result.stderr)
                self.assert_only("hour.wav")
        # Under a .wav name the file starts as RF64; the render is stopped once that shows.
        proc = subprocess.Popen([ORLA, "render", src, self.path("out.wav"), "--output", "6ch"],
                                stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        head = b""
        while head != b"RF64":
            self.assertIsNone(proc.poll(), "the render ended early")
            self.assertLess(time.monotonic(), deadline, "no RF64 temporary file appeared")
            temps = [n for n in os.listdir(self.dir) if n.startswith(".out.wav.orla-")]
            if temps:
                with open(self.path(temps[0]), "rb") as f:
                    head = f.read(4)
            time.sleep(0.01)
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=20)
        self.assertIn("writing RF64", err)
        self.assert_only("hour.wav")


def long_input(workdir, minutes):
    """A long, silent 5.1 FLAC file: small on disk, minutes of rendering work."""
    return workdir.gen("long.flac", channels=6, rate=48000, frames=minutes * 60 * 48000, format="flac",
                       silent=1)


class Interrupt(Workdir):
    """SIGINT or SIGTERM during a render removes the temporary file and keeps the existing output."""

    def test_interrupted_render_leaves_no_temporary_file(self):
        src = long_input(self, 5)
        out = self.path("out.wav")
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                with open(out, "wb") as f:
                    f.write(b"precious")
                proc = subprocess.Popen([ORLA, "render", src, out], stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 20
                while not any(n.startswith(".out.wav.orla-") for n in os.listdir(self.dir)):
                    self.assertIsNone(proc.poll(), "the render ended before it could be interrupted")
                    self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
                    time.sleep(0.005)
                time.sleep(0.05)  # well inside the render
                proc.send_signal(sig)
                proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, -sig)
                self.assert_only("long.flac", "out.wav")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")


class Progress(Workdir):
    """A bar on a terminal only; memory stays flat whatever the length."""

    def render_on_terminal(self, src, *options):
        master, slave = pty.openpty()
        proc = subprocess.Popen([ORLA, "render", src, self.path("out.wav"), *options], stderr=slave,
                                stdout=subprocess.DEVNULL)
        os.close(slave)
        chunks = []
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                proc.kill()
                break
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal closes with the program
                break
            if not data:
                break
            chunks.append(data)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        return b"".join(chunks).decode(errors="replace"), usage.ru_maxrss

    def test_bar_on_terminal_and_flat_memory(self):
        short = self.gen("short.wav", channels=6, rate=48000, frames=48000)
        _, short_rss = self.render_on_terminal(short, "-q")
        # Ten minutes: long enough for the first bar (after half a second) however fast the engine runs.
        text, long_rss = self.render_on_terminal(long_input(self, 10))
        self.assertRegex(text, r"\r\[[#-]+\] +\d+%  +\d+\.\dx real time +\d+:\d\d left")
        self.assertRegex(text, r"orla: .*long\.flac -> .*out\.wav: 28800000 frames, 600\.00 s at 48000 Hz")
        # Ten minutes of six channels are 691 MB as floats; a streaming render holds a few chunks.
        self.assertLess(long_rss - short_rss, 32 * 1024, f"max RSS grew from {short_rss} to {long_rss} KiB")

    def test_no_bar_without_terminal_or_with_quiet(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        result = run("render", src, self.path("out.wav"))
        self.assertEqual(result.returncode, 0)
        self.assertNotIn("\r", result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1)
        text, _ = self.render_on_terminal(src, "--quiet")
        self.assertEqual(text, "")


def float_wav(path):
    """The samples of a 32-bit float WAV, interleaved, and its channel count."""
    with open(path, "rb") as f:
        data = f.read()
    pos, channels, samples = 12, 0, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
            assert struct.unpack("<H", body[14:16])[0] == 32, "not 32-bit float"
        elif kind == b"data":
            samples = struct.unpack(f"<{len(body) // 4}f", body)
        pos += 8 + size + (size & 1)
    return samples, channels


class Latency(Workdir):
    """Below 25.6 kHz the library lags by its resamplers' latency. The command lines the output up with the
    input: the output has the input's length, holds every input frame (the tail flushed), and is the
    library's output from the latency on; --keep-latency leaves it as the library gives it, that many
    frames longer. --json says how many frames of latency the rate has and whether they were taken out."""

    LATENCY = 56  # the resamplers' delay, the same at every rate below 25.6 kHz

    # (rate, frames, options, frames of latency at the rate, whether the output is compensated)
    CASES = [
        (16000, 10007, [], LATENCY, True),
        (8000, 5000, ["--output", "speakers", "--bass-size", "150hz"], LATENCY, True),
        (11025, 4100, ["--keep-latency"], LATENCY, False),
        (22050, 30, [], LATENCY, True),  # shorter than one chunk, longer than the latency
        (3830, 20, [], LATENCY, True),   # shorter than the latency
        (44100, 4100, [], 0, True),
        (96000, 4100, ["--keep-latency"], 0, False),
    ]

    def test_output_aligned_with_the_input_and_complete(self):
        for rate, frames, options, latency, compensated in self.CASES:
            with self.subTest(rate=rate, frames=frames, options=options):
                src = self.gen("in.wav", channels=2, rate=rate, frames=frames)
                out = self.path("out.wav")
                result = run("render", src, out, "--json", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                record = json.loads(result.stdout)
                self.assertEqual(record["latency_frames"], latency)
                self.assertEqual(record["latency_compensated"], compensated)
                written = frames + (0 if compensated else latency)
                self.assertEqual(record["frames"], written)
                self.assertEqual(self.info(out), (2, rate, written))
                params = ["5=0", "6=0"] + (["8=3"] if "--bass-size" in options else [])
                tool("reference", src, out, *params, f"latency={latency}", *([] if compensated else ["keep=1"]))
                os.remove(src)
                os.remove(out)

    def test_impulse_near_the_end_arrives_in_place_at_full_level(self):
        # Processing off, so the output is the impulse at the bypass gain through the resamplers: 20 frames
        # before the end it must come out where it went in, as strong as one in the middle of the file.
        rate, frames = 16000, 4000
        peaks = {}
        for at in (frames // 2, frames - 20):
            src = self.gen("in.wav", channels=2, rate=rate, frames=frames, silent=1, poison="impulse", at=at)
            out = self.path("out.wav")
            for options in ([], ["--keep-latency"]):
                with self.subTest(at=at, options=options):
                    result = run("render", src, out, "--bypass", *options)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    samples, channels = float_wav(out)
                    left = samples[0::channels]
                    peak = max(range(len(left)), key=lambda i: abs(left[i]))
                    self.assertEqual(peak, at + (self.LATENCY if options else 0))
                    self.assertEqual(len(left), frames + (self.LATENCY if options else 0))
                    peaks.setdefault(tuple(options), []).append(left[peak])
            os.remove(src)
        for options, values in peaks.items():
            self.assertEqual(values[0], values[1], options)
            self.assertGreater(values[0], 0.5)

    def test_stream_and_normalized_renders_keep_the_length(self):
        rate, frames = 12000, 9000
        src = self.gen("in.wav", channels=6, rate=rate, frames=frames)
        with open(src, "rb") as f:
            piped = run("render", "-", self.path("piped.wav"), stdin=f)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(self.info(self.path("piped.wav")), (2, rate, frames))
        tool("reference", src, self.path("piped.wav"), "5=1", "6=1", f"latency={self.LATENCY}")
        normalized = run("render", src, self.path("norm.wav"), "--normalize=-3")
        self.assertEqual(normalized.returncode, 0, normalized.stderr)
        self.assertEqual(self.info(self.path("norm.wav")), (2, rate, frames))
        samples, _ = float_wav(self.path("norm.wav"))
        self.assertAlmostEqual(20 * math.log10(max(abs(x) for x in samples)), -3.0, places=3)


class Commands(Workdir):
    """orla params lists every parameter with the default a fresh object reads back; orla demo renders
    the built-in 5.1 signal."""

    def test_params(self):
        result = run("params")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split() for line in result.stdout.splitlines() if re.match(r"\d+ +--", line)]
        defaults = [int(v) for v in tool("defaults").split()]
        self.assertEqual([int(r[0]) for r in rows], list(range(len(defaults))))
        help_text = run("render", "--help").stdout
        for row, expected in zip(rows, defaults):
            with self.subTest(option=row[1]):
                shown = row[-1].strip("()")  # "on (1)" or "-6"
                self.assertEqual(int(shown), expected)
                self.assertRegex(help_text, re.escape(row[1]) + "[ ,]")  # an earlier name may follow

    def test_wav_headers_name_their_speakers(self):
        # A six-channel WAV says so in an extensible header whose mask names L, R, C, LFE and the back
        # pair (0x3F), in files and in the header of a stream to a pipe; stereo names the front pair.
        src = self.gen("in.wav", channels=6, format="wavex", frames=4800, map="L,R,C,LFE,SL,SR")
        extensible, floats = 0xFFFE, 3
        cases = [
            ("file, 6ch", "out.wav", ["--output", "6ch"], (extensible, 6, 48000, 32, 0x3F, floats)),
            ("file, 6ch, wavex", "out.wav", ["--output", "6ch", "--format", "wavex"],
             (extensible, 6, 48000, 32, 0x3F, floats)),
            ("file, 6ch, pcm16", "out.wav", ["--output", "6ch", "--subtype", "pcm16"],
             (extensible, 6, 48000, 16, 0x3F, 1)),
            ("file, stereo", "out.wav", [], (floats, 2, 48000, 32, None, None)),
            ("file, stereo, wavex", "out.wav", ["--format", "wavex"], (extensible, 2, 48000, 32, 0x3, floats)),
            ("stream, 6ch", "-", ["--output", "6ch"], (extensible, 6, 48000, 32, 0x3F, floats)),
            ("stream, 6ch, pcm16", "-", ["--output", "6ch", "--subtype", "pcm16"],
             (extensible, 6, 48000, 16, 0x3F, 1)),
            ("stream, stereo", "-", [], (floats, 2, 48000, 32, None, None)),
            ("stream, stereo, wavex", "-", ["--format", "wavex"], (extensible, 2, 48000, 32, 0x3, floats)),
        ]
        for name, out, options, expected in cases:
            with self.subTest(name):
                if out == "-":
                    result = subprocess.run([ORLA, "render", src, "-", "-q", *options], capture_output=True,
                                            timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    data = result.stdout
                else:
                    result = run("render", src, self.path(out), "-q", *options)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(self.path(out), "rb") as f:
                        data = f.read()
                self.assertEqual(wav_format(data), expected)

    def test_demo(self):
        cases = [([], 2), (["--output", "6ch"], 6), (["--output", "speakers", "--rate", "44100"], 2)]
        for options, channels in cases:
            with self.subTest(options=options):
                out = self.path("demo.wav")
                result = run("demo", out, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                rate = 44100 if "44100" in options else 48000
                self.assertEqual(self.info(out), (channels, rate, 10 * rate))
                self.assertIn("demo -> ", result.stderr)


def main():
    """Runs the test groups named on the command line (all of the calling script's without any)."""
    names = sys.argv[1:]
    loader = unittest.TestLoader()
    module = sys.modules["__main__"]
    suite = (unittest.TestSuite(loader.loadTestsFromName(n, module) for n in names) if names
             else loader.loadTestsFromModule(module))
    ok = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
