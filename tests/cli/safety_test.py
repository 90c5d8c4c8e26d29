#!/usr/bin/env python3
"""Integration tests of the orla command as a hostile user tries it: streams as input and output, full
disks, non-finite samples, truncated and streamed inputs, existing outputs and long names.

Each table row names the case, what the command is given, the exit status and message expected, and
what must be left behind. Usage: safety_test.py [TestClass ...]
"""
import errno
import os
import pty
import resource
import shutil
import signal
import math
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from cli_test import ORLA, Workdir, long_input, main, run, tool

STEREO_PARAMS = ["outputs=2", "5=0", "6=0"]


def drain(stream, chunks):
    """Reads a binary stream to its end into chunks, on a thread."""
    def loop():
        while True:
            data = stream.read(65536) if hasattr(stream, "read") else stream.recv(65536)
            if not data:
                break
            chunks.append(data)
    thread = threading.Thread(target=loop)
    thread.start()
    return thread


def wav_samples(path):
    """The interleaved samples of a PCM-16 or 32-bit float WAV file, as numbers."""
    with open(path, "rb") as f:
        data = f.read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            tag, _, _, _, _, bits = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", data[pos + 32:pos + 34])[0]
            fmt = ("<%d" + ("f" if tag == 3 else "h")) if bits in (16, 32) else None
            width = bits // 8
        elif chunk == b"data":
            body = data[pos + 8:pos + 8 + size]
            return struct.unpack(fmt % (len(body) // width), body)
        pos += 8 + size + (size & 1)
    raise AssertionError(f"{path} has no data chunk")


class Streams(Workdir):
    """An output that is not a regular file is written in place and never replaced; "-" is standard
    output. What arrives is the render, bit for bit."""

    def setUp(self):
        super().setUp()
        self.src = self.gen("in.wav", channels=2, frames=10007)
        self._received = tempfile.TemporaryDirectory(prefix="orla-received-", dir=os.getcwd())

    def tearDown(self):
        self._received.cleanup()
        super().tearDown()

    def check_render(self, data, *options):
        """data is a WAV the command sent: it must hold exactly what the library renders."""
        path = os.path.join(self._received.name, "got.wav")
        with open(path, "wb") as f:
            f.write(data)
        self.assertEqual(data[:4], b"RIFF")
        tool("reference", self.src, path, *STEREO_PARAMS)

    def render_to_pipe(self, output, *options):
        result = subprocess.run([ORLA, "render", self.src, output, *options], capture_output=True, timeout=60)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_descriptor_names_and_pipes(self):
        os.symlink("/dev/stdout", self.path("link-to-stdout"))
        for output in ("-", "/dev/stdout", "/proc/self/fd/1", "/dev/fd/1", self.path("link-to-stdout")):
            with self.subTest(output=output):
                status, data, err = self.render_to_pipe(output)
                self.assertEqual(status, 0, err)
                self.check_render(data)
                self.assertRegex(err, r"^orla: .*in\.wav -> .*: 10007 frames")
                self.assertNotIn("RIFF", err)
                self.assert_only("in.wav", "link-to-stdout")
        self.assertTrue(os.path.islink(self.path("link-to-stdout")))

    def test_standard_output_redirected_to_a_file(self):
        # Standard output on a regular file can seek: a complete, ordinary WAV file arrives.
        target = os.path.join(self._received.name, "redirected.wav")
        with open(target, "wb") as f:
            result = subprocess.run([ORLA, "render", self.src, "-", "-q"], stdout=f, stderr=subprocess.PIPE,
                                    timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.info(target), (2, 48000, 10007))
        tool("reference", self.src, target, *STEREO_PARAMS)

    def test_fifo_socket_and_device_stay_what_they_are(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        cases = ["fifo", "socket"]
        if os.geteuid() == 0:
            os.mknod(self.path("null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            cases.append("device")
        for kind in cases:
            with self.subTest(kind=kind):
                chunks = []
                if kind == "fifo":
                    proc = subprocess.Popen([ORLA, "render", self.src, fifo, "-q"], stderr=subprocess.PIPE)
                    with open(fifo, "rb") as reader:
                        drain(reader, chunks).join(timeout=60)
                elif kind == "socket":
                    mine, theirs = socket.socketpair()
                    proc = subprocess.Popen([ORLA, "render", self.src, "-", "-q"], stdout=theirs,
                                            stderr=subprocess.PIPE)
                    theirs.close()
                    drain(mine, chunks).join(timeout=60)
                    mine.close()
                else:
                    proc = subprocess.Popen([ORLA, "render", self.src, self.path("null"), "-q"],
                                            stderr=subprocess.PIPE)
                _, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                if kind != "device":
                    self.check_render(b"".join(chunks))
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        if "device" in cases:
            self.assertTrue(stat.S_ISCHR(os.lstat(self.path("null")).st_mode))

    def test_formats_on_a_pipe(self):
        cases = [  # (format, exit status, texts of the message; nothing is sent on refusal)
            ("wav", 0, []),
            ("au", 0, []),
            ("flac", 0, []),
            ("ogg", 0, []),
            ("opus", 0, []),
            ("caf", 2, ["format caf cannot be written to standard output", "--format wav"]),
            ("aiff", 2, ["format aiff cannot be written"]),
            ("w64", 2, ["format w64 cannot be written"]),
            ("rf64", 2, ["format rf64 cannot be written"]),
        ]
        magic = {"wav": b"RIFF", "au": b".snd", "flac": b"fLaC", "ogg": b"OggS", "opus": b"OggS"}
        for fmt, status, texts in cases:
            with self.subTest(format=fmt):
                code, data, err = self.render_to_pipe("-", "--format", fmt, "-q")
                self.assertEqual(code, status, err)
                for text in texts:
                    self.assertIn(text, err)
                if status == 0:
                    self.assertEqual(data[:4], magic[fmt])
                else:
                    self.assertEqual(data, b"")
                self.assert_only("in.wav")

    def test_terminal_is_refused(self):
        master, slave = pty.openpty()
        try:
            result = subprocess.run([ORLA, "render", self.src, "-"], stdout=slave, stderr=subprocess.PIPE,
                                    text=True, timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 2)
        self.assertIn("terminal", result.stderr)


class InputStreams(Workdir):
    """"-" reads standard input, a FIFO reads as a stream; every format libsndfile reads from a file
    renders the same from a pipe, whether it streams (WAV, AIFF, AU, Ogg) or is buffered first."""

    CASES = [  # (input spec, parameters of the reference rendering)
        (dict(channels=2, format="wav"), STEREO_PARAMS),
        (dict(channels=6, format="wavex"), ["outputs=2", "5=1", "6=1"]),
        (dict(channels=2, format="aiff", subtype="pcm16"), STEREO_PARAMS),
        (dict(channels=2, format="au", subtype="pcm16"), STEREO_PARAMS),
        (dict(channels=2, format="ogg"), STEREO_PARAMS),
        (dict(channels=2, format="flac"), STEREO_PARAMS),
        (dict(channels=2, format="caf"), STEREO_PARAMS),
        (dict(channels=2, format="rf64"), STEREO_PARAMS),
        (dict(channels=4, format="w64"), ["outputs=2", "5=3", "6=1"]),
    ]

    def test_pipe_and_fifo_inputs(self):
        frames = 10007
        for spec, params in self.CASES:
            for how in ("pipe", "fifo"):
                with self.subTest(spec=spec, how=how):
                    ext = {"wavex": "wav"}.get(spec["format"], spec["format"])
                    src = self.gen(f"in.{ext}", frames=frames, **spec)
                    out = self.path("out.wav")
                    if how == "pipe":
                        with open(src, "rb") as f:
                            result = subprocess.run([ORLA, "render", "-", out], stdin=f, capture_output=True,
                                                    text=True, timeout=60)
                    else:
                        fifo = self.path("fifo")
                        os.mkfifo(fifo)
                        feeder = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", src, fifo])
                        result = run("render", fifo, out)
                        feeder.wait(timeout=60)
                        os.remove(fifo)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.info(out)[2], frames)
                    tool("reference", src, out, *params)
                    self.assertRegex(result.stderr, rf"-> .*out\.wav: {frames} frames")
                    self.assertNotIn("GiB", result.stderr)
                    self.assertNotIn("warning", result.stderr)
                    os.remove(src)
                    os.remove(out)

    def test_header_chunks_past_what_a_stream_may_hold_are_refused(self):
        # libsndfile reading a pipe keeps what comes before the audio in memory: a chunk declaring 4 GiB
        # there (a fuzzer's find: 1.4 kB of stream took 23 GB of memory, then exit 0) is refused at once.
        fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 4, 4, 16)
        rows = [  # (name, bytes, what the message names)
            ("wav-fact", b"RIFF\xff\xff\xff\xffWAVEfmt " + struct.pack("<I", 16) + fmt +
             b"fact" + struct.pack("<I", 0xfffffff7) + bytes(64), "chunk 'fact' declares 4294967287 bytes"),
            ("wav-list", b"RIFF\xff\xff\xff\xffWAVEfmt " + struct.pack("<I", 16) + fmt +
             b"LIST" + struct.pack("<I", 70000) + bytes(70100), "chunk 'LIST' declares 70000 bytes"),
            ("aiff", b"FORM\xff\xff\xff\xffAIFFCOMM" + struct.pack(">I", 0x7fffffff) + bytes(64),
             "chunk 'COMM' declares 2147483647 bytes"),
            ("au", b".snd" + struct.pack(">IIIII", 0x40000000, 0xffffffff, 6, 48000, 2) + bytes(64),
             "declares 1073741824 bytes before the audio"),
        ]
        # Memory capped at 1 GiB, but where the sanitizer's shadow memory needs the address space.
        sanitized = "libasan" in subprocess.run(["ldd", ORLA], capture_output=True, text=True).stdout
        cap = "" if sanitized else "ulimit -v 1048576; "
        for name, data, message in rows:
            with self.subTest(name=name):
                result = subprocess.run(["sh", "-c", cap + 'exec "$@"', "sh", ORLA, "render", "-",
                                         self.path("out.wav")], input=data, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr.decode())
                self.assertIn("as a stream", result.stderr.decode())
                self.assert_only()

    def test_both_ends_streams(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        with open(src, "rb") as f:
            result = subprocess.run([ORLA, "render", "-", "-", "--format", "au", "--subtype", "pcm24"], stdin=f,
                                    capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout[:4], b".snd")
        self.assertIn(b"standard input -> standard output: 4800 frames", result.stderr)
        self.assert_only("in.wav")


class Lengths(Workdir):
    """A header that declares more frames than the file holds renders what is there with a warning that
    names both figures; a stream's "unknown length" marker is no length at all."""

    def truncated(self, name, frame_bytes, **spec):
        path = self.gen(name, frames=4800, **spec)
        size = os.path.getsize(path)
        with open(path, "r+b") as f:  # the sample data is the file's last chunk: cut its last 3800 frames
            f.truncate(size - 3800 * frame_bytes)
        return path

    def test_truncated_inputs_warn(self):
        cases = [  # (file name, bytes per frame, generator spec)
            ("float.wav", 8, dict(channels=2, format="wav")),
            ("pcm16.wav", 12, dict(channels=6, format="wavex", subtype="pcm16")),
            ("pcm24.aiff", 6, dict(channels=2, format="aiff", subtype="pcm24")),
            ("float.au", 8, dict(channels=2, format="au")),
        ]
        for name, frame_bytes, spec in cases:
            with self.subTest(name=name):
                src = self.truncated(name, frame_bytes, **spec)
                out = self.path("out.wav")
                result = run("render", src, out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"warning: input '{src}' is truncated: its header declares 4800 frames, 1000 were "
                              "found and rendered", result.stderr)
                self.assertEqual(self.info(out)[2], 1000)
                quiet = run("render", src, out, "-q")  # a warning is not a summary: -q keeps it
                self.assertIn("is truncated", quiet.stderr)
                os.remove(src)
                os.remove(out)

    def test_streamed_lengths_are_unknown(self):
        # Through a pipe libsndfile reports about 2.3e18 frames for AU (and all ones for a streamed WAV):
        # an unknown length, rendered as a stream, with no size arithmetic on it.
        for spec in (dict(format="au", subtype="pcm16"), dict(format="au", subtype="float")):
            with self.subTest(spec=spec):
                src = self.gen("in.au", channels=2, frames=9000, **spec)
                streamed = subprocess.run([ORLA, "render", src, "-", "--format", "wav", "-q"], capture_output=True,
                                          timeout=60)
                self.assertEqual(streamed.returncode, 0, streamed.stderr)
                for data, label in ((open(src, "rb").read(), "au"), (streamed.stdout, "streamed wav")):
                    result = subprocess.run([ORLA, "render", "-", self.path("out.wav"), "--output", "6ch"],
                                            input=data, capture_output=True, timeout=60)
                    err = result.stderr.decode()
                    self.assertEqual(result.returncode, 0, f"{label}: {err}")
                    self.assertIn(": 9000 frames", err)
                    self.assertNotIn("GiB", err)
                    self.assertNotIn("warning", err)
                    self.assertEqual(self.info(self.path("out.wav")), (6, 48000, 9000))


class NonFinite(Workdir):
    """A render never hides a non-finite sample: where the library's output holds one, the command
    fails and replaces nothing, or with --allow-nonfinite keeps the render, writing them as 0 in integer
    formats; where the library heals them, the render is simply the library's."""

    CASES = [  # (poison, input channels, options, parameters of the reference rendering)
        ("nan", 2, [], STEREO_PARAMS),
        ("inf", 6, [], ["outputs=2", "5=1", "6=1"]),
        ("big", 6, ["--output", "6ch"], ["outputs=6", "1=1", "5=1", "6=2"]),
        ("nan", 4, ["--output", "speakers"], ["outputs=2", "5=3", "6=0"]),
    ]

    def test_poisoned_inputs(self):
        for poison, channels, options, params in self.CASES:
            with self.subTest(poison=poison, channels=channels, options=options):
                src = self.gen("in.wav", channels=channels, frames=9600, poison=poison, at=2000)
                library = int(tool("nonfinite", src, *params))
                out = self.path("out.wav")
                with open(out, "wb") as f:
                    f.write(b"precious")
                plain = run("render", src, out, *options)
                if library == 0:  # healed: an ordinary render
                    self.assertEqual(plain.returncode, 0, plain.stderr)
                    self.assertNotIn("non-finite", plain.stderr)
                    tool("reference", src, out, *params)
                    continue
                self.assertEqual(plain.returncode, 1, plain.stderr)
                self.assertIn("non-finite samples (NaN or infinity) from frame 2000", plain.stderr)
                self.assertIn("--allow-nonfinite", plain.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assert_only("in.wav", "out.wav")
                renders = {}
                for subtype, written in (("float", "kept"), ("pcm16", "written as 0")):
                    kept = run("render", src, self.path(subtype + ".wav"), "--allow-nonfinite", "--subtype",
                               subtype, *options)
                    self.assertEqual(kept.returncode, 0, kept.stderr)
                    self.assertIn(f"{library} non-finite samples ({written})", kept.stderr)
                    renders[subtype] = wav_samples(self.path(subtype + ".wav"))
                # The float file keeps each one; the 16-bit file has 0 where a NaN would have become full scale.
                bad = [i for i, x in enumerate(renders["float"]) if not math.isfinite(x)]
                self.assertEqual(len(bad), library)
                self.assertEqual([renders["pcm16"][i] for i in bad], [0] * library)
                for name in ("in.wav", "float.wav", "pcm16.wav"):
                    os.remove(self.path(name))


class Replacing(Workdir):
    """A replaced output keeps its permission bits; a write-protected one is refused unless --force; a
    name of any legal length works."""

    def test_existing_outputs(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        cases = [  # (mode of the existing output, options, exit status, message, mode afterwards)
            (0o600, [], 0, None, 0o600),
            (0o640, [], 0, None, 0o640),
            (0o444, [], 1, "is write-protected (mode 0444); --force replaces it", None),
            (0o444, ["--force"], 0, None, 0o444),
            (0o400, ["-f"], 0, None, 0o400),
        ]
        for mode, options, status, message, after in cases:
            with self.subTest(mode=oct(mode), options=options):
                out = self.path("out.wav")
                if os.path.exists(out):
                    os.chmod(out, 0o600)
                    os.remove(out)
                with open(out, "wb") as f:
                    f.write(b"precious")
                os.chmod(out, mode)
                result = run("render", src, out, "-q", *options)
                self.assertEqual(result.returncode, status, result.stderr)
                if message:
                    self.assertIn(message, result.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"precious")
                else:
                    self.assertEqual(self.info(out)[0], 2)
                    self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), after)
                self.assert_only("in.wav", "out.wav")

    def test_long_names(self):
        src = self.gen("in.wav", channels=2, frames=4800)
        for length in (243, 250, 255):
            for stem in ("a", "é"):
                name = (stem * length)[: (length - 4) // len(stem.encode())] + ".wav"
                with self.subTest(length=len(name.encode()), stem=stem):
                    result = run("render", src, self.path(name), "-q")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.info(self.path(name))[0], 2)
                    self.assert_only("in.wav", name)
                    os.remove(self.path(name))


class Signals(Workdir):
    """Every termination signal removes the temporary file and keeps the existing output; a file-size
    limit fails the render cleanly."""

    def start(self, src, out, **kwargs):
        proc = subprocess.Popen([ORLA, "render", src, out], stderr=subprocess.PIPE, text=True, **kwargs)
        return proc

    def wait_for_temporary(self, proc):
        import time
        deadline = time.monotonic() + 20
        while not any(n.startswith(".out.wav.orla-") for n in os.listdir(self.dir)):
            self.assertIsNone(proc.poll(), "the render ended before it could be interrupted")
            self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
            time.sleep(0.005)
        time.sleep(0.05)

    def test_termination_signals(self):
        src = long_input(self, 5)
        out = self.path("out.wav")
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for sig in (signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal=sig.name):
                with open(out, "wb") as f:
                    f.write(b"precious")
                proc = self.start(src, out, preexec_fn=no_core)
                self.wait_for_temporary(proc)
                proc.send_signal(sig)
                proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, -sig)
                self.assert_only("long.flac", "out.wav")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")

    def test_file_size_limit(self):
        src = self.gen("in.wav", channels=6, frames=48000)
        out = self.path("out.wav")
        with open(out, "wb") as f:
            f.write(b"precious")
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
        result = subprocess.run([ORLA, "render", src, out], capture_output=True, text=True, timeout=60,
                                preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("File too large", result.stderr)
        self.assert_only("in.wav", "out.wav")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"precious")


class FullDisk(Workdir):
    """On a full file system every output format fails, says so, and leaves the existing output as it
    was: with far too little room, and with one page too little, where the encoder's last writes inside
    close are the ones that fail."""

    FORMATS = [  # (output name, options)
        ("out.wav", []), ("out.wav", ["--output", "6ch"]), ("out.w64", []), ("out.rf64", ["--format", "rf64"]),
        ("out.flac", []), ("out.aiff", []), ("out.caf", []), ("out.au", []), ("out.ogg", []),
        ("out.opus", []), ("out.wav", ["--subtype", "pcm16"]),
    ]
    PAGE = 4096

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root; the full-disk cases did not run")
        self.disk = self.path("disk")
        os.mkdir(self.disk)
        if shutil.which("mount") is None:
            self.skipTest("no mount command; the full-disk cases did not run")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", self.disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs (" + mounted.stderr.strip() + "); the full-disk cases did not run")

    def tearDown(self):
        if hasattr(self, "disk") and os.path.ismount(self.disk):
            subprocess.run(["umount", self.disk], check=True)
        super().tearDown()

    def free_bytes(self):
        st = os.statvfs(self.disk)
        return st.f_bavail * st.f_frsize

    def leave_free(self, pages):
        """Fills the disk so that exactly pages pages stay free."""
        filler = os.path.join(self.disk, "filler")
        if os.path.exists(filler):
            os.remove(filler)
        excess = self.free_bytes() - pages * self.PAGE
        self.assertGreaterEqual(excess, 0)
        with open(filler, "wb") as f:
            f.write(b"\0" * excess)
        self.assertEqual(self.free_bytes(), pages * self.PAGE)

    def test_every_format_fails_cleanly(self):
        src = self.gen("in.wav", channels=6, frames=96000)
        for name, options in self.FORMATS:
            with self.subTest(name=name, options=options):
                # The size of the finished render, from a roomy place.
                roomy = self.path("roomy-" + name)
                self.assertEqual(run("render", src, roomy, "-q", *options).returncode, 0)
                pages = -(-os.path.getsize(roomy) // self.PAGE)
                os.remove(roomy)
                out = os.path.join(self.disk, name)
                try:
                    for free, status in ((pages // 2, 1), (pages - 1, 1), (pages + 1, 0)):
                        with open(out, "wb") as f:
                            f.write(b"precious")
                        self.leave_free(free)
                        result = run("render", src, out, *options)
                        context = f"{free} of {pages} pages free: {result.stderr}"
                        self.assertEqual(result.returncode, status, context)
                        left = sorted(n for n in os.listdir(self.disk) if n != "filler")
                        self.assertEqual(left, [name], context)
                        if status == 1:
                            self.assertIn(name, result.stderr)
                            self.assertIn("no space left", result.stderr.lower())
                            with open(out, "rb") as f:
                                self.assertEqual(f.read(), b"precious", context)
                        else:
                            self.assertRegex(result.stderr, r": 96000 frames")
                finally:
                    for n in os.listdir(self.disk):
                        os.remove(os.path.join(self.disk, n))

class Seams(Workdir):
    """Where the command meets the shell: closed standard descriptors, append-mode and read-write
    redirections, a reader that goes away, devices that fail every write, descriptors of other processes,
    and inputs that are no sound file at all. Each row is run by bash in the work folder (with $ORLA and
    pipefail); it names the exit status, texts the message must hold and must not, the files left, and
    pairs of files that must be the same bytes."""

    CASES = [  # (case, script, status, texts in the message, texts never in it, files left, same bytes)
        ("stdout closed, audio to -", '"$ORLA" render in.wav - >&-', 1,
         ["cannot write output standard output: descriptor 1 was closed when orla started"], [],
         ["in.wav"], []),
        ("stdin closed, input -", '"$ORLA" render - out.wav <&-', 1,
         ["cannot read input standard input: it was closed when orla started"], [], ["in.wav"], []),
        ("stdout closed with --json", '"$ORLA" render in.wav out.wav --json >&- && "$ORLA" render in.wav '
         'ref.wav -q', 0, [], ["error"], ["in.wav", "out.wav", "ref.wav"], [("out.wav", "ref.wav")]),
        ("stderr closed", '"$ORLA" render in.wav out.wav -v 2>&- && "$ORLA" render in.wav ref.wav -q', 0, [], [],
         ["in.wav", "out.wav", "ref.wav"], [("out.wav", "ref.wav")]),
        ("appending to a file with data", 'printf precious > app.wav && "$ORLA" render in.wav - >> app.wav', 2,
         ["output standard output is open for appending (>>) to a file of 8 bytes", "redirect with >"],
         ["embedding"], ["in.wav", "app.wav"], [("app.wav", b"precious")]),
        ("appending to an empty file", ': > app.wav && "$ORLA" render in.wav - -q >> app.wav && '
         '"$ORLA" render in.wav - -q | cat > ref.wav', 0, [], [], ["in.wav", "app.wav", "ref.wav"],
         [("app.wav", "ref.wav")]),
        ("a file open past its start", '{ printf precious; "$ORLA" render in.wav -; } > app.wav', 2,
         ["output standard output is a file open at byte 8"], [], ["in.wav", "app.wav"],
         [("app.wav", b"precious")]),
        ("read-write onto a longer file", 'head -c 1000000 /dev/zero > big.wav && "$ORLA" render in.wav - -q '
         '1<>big.wav && "$ORLA" render in.wav - -q > ref.wav', 0, [], [], ["in.wav", "big.wav", "ref.wav"],
         [("big.wav", "ref.wav")]),
        ("reader goes away", '"$ORLA" render in.wav - | head -c 100 > /dev/null', 128 + signal.SIGPIPE, [],
         ["error", "no space"], ["in.wav"], []),
        ("reader goes away, SIGPIPE ignored", 'trap "" PIPE; "$ORLA" render in.wav - | head -c 100 > /dev/null', 1,
         ["writing standard output: its reader closed it (broken pipe)"], ["no space"], ["in.wav"], []),
        ("Ogg onto a full device", '"$ORLA" render in.wav /dev/full --format ogg', 1,
         ["writing '/dev/full': No space left on device"], ["No error defined", "bug"], ["in.wav"], []),
        ("empty Ogg onto a full device", '"$ORLA" render empty.wav /dev/full --format ogg', 1,
         ["writing '/dev/full': No space left on device"], ["No error defined", "0 frames"], ["in.wav"], []),
        ("empty Ogg to standard output on a full device",
         '"$ORLA" render empty.wav - --format ogg -q > /dev/full', 1,
         ["writing standard output: No space left on device"], ["Not a valid error"], ["in.wav"], []),
        ("descriptor of another process", 'sleep 30 & pid=$!; "$ORLA" render in.wav /proc/$pid/fd/57; '
         'status=$?; kill $pid; exit $status', 1, ["descriptor 57 of process", "No such file or directory"],
         ["folder"], ["in.wav"], []),
        ("/dev/zero as input", '"$ORLA" render /dev/zero out.wav', 1,
         ["cannot read input '/dev/zero': not a sound file", "first 65536 bytes are no format it knows"], [],
         ["in.wav"], []),
        ("junk on standard input", 'head -c 300000 /dev/urandom | "$ORLA" render - out.wav', 1,
         ["cannot read input standard input: not a sound file"], [], ["in.wav"], []),
        ("a short stream that is no sound file", 'printf "fLaC" | "$ORLA" render - out.wav', 1,
         ["cannot read input standard input"], [], ["in.wav"], []),
    ]

    def test_shell_redirections(self):
        env = dict(os.environ, ORLA=ORLA)
        for case, script, status, texts, never, left, same in self.CASES:
            with self.subTest(case=case):
                for name in os.listdir(self.dir):
                    os.remove(self.path(name))
                self.gen("in.wav", channels=2, frames=48000)
                if "empty.wav" in script:
                    self.gen("empty.wav", channels=2, frames=0)
                    left = left + ["empty.wav"]
                result = subprocess.run(["bash", "-o", "pipefail", "-c", script], cwd=self.dir, env=env,
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                for text in texts:
                    self.assertIn(text, result.stderr)
                for text in never:
                    self.assertNotIn(text, result.stderr)
                self.assert_only(*left)
                for name, other in same:
                    with open(self.path(name), "rb") as f:
                        data = f.read()
                    if isinstance(other, bytes):
                        self.assertEqual(data, other, name)
                    else:
                        with open(self.path(other), "rb") as f:
                            self.assertTrue(data == f.read(), f"{name} and {other} differ")

    def test_socket_of_another_process(self):
        self.gen("in.wav", channels=2, frames=4800)
        mine, theirs = socket.socketpair()
        holder = subprocess.Popen(["sleep", "30"], stdout=theirs)
        try:
            theirs.close()
            result = run("render", self.path("in.wav"), f"/proc/{holder.pid}/fd/1")
        finally:
            holder.kill()
            holder.wait()
            mine.close()
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"descriptor 1 of process {holder.pid} (socket:", result.stderr)
        self.assert_only("in.wav")


class BatchFolders(Workdir):
    """A batch works in the folder it opened: swapping the --output-dir link while it runs replaces no
    input and leaves no temporary file; a low limit on open files fails no file; closed standard
    descriptors reach no output."""

    def inputs(self, count, frames=4800):
        os.mkdir(self.path("in"))
        first = self.gen("in/f000.wav", channels=2, frames=frames)
        with open(first, "rb") as f:
            data = f.read()
        for i in range(1, count):
            with open(self.path(f"in/f{i:03d}.wav"), "wb") as f:
                f.write(data)
        self.assertEqual(run("render", first, self.path("ref.wav"), "-q").returncode, 0)
        with open(self.path("ref.wav"), "rb") as f:
            return data, f.read(), sorted(self.path("in/" + n) for n in os.listdir(self.path("in")))

    def assert_folder(self, folder, names, content):
        self.assertEqual(sorted(os.listdir(folder)), sorted(names))
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                self.assertTrue(f.read() == content, f"{name} in {folder} is not the render")

    def test_output_folder_link_swapped_during_the_batch(self):
        source, rendered, files = self.inputs(60)
        names = [os.path.basename(f) for f in files]
        os.mkdir(self.path("a"))
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                for n in os.listdir(self.path("a")):
                    os.remove(self.path("a/" + n))
                link = self.path("out")
                if os.path.lexists(link):
                    os.remove(link)
                os.symlink("a", link)
                stop = threading.Event()

                def swap():  # the link points at the outputs' folder, then at the inputs', and back
                    flip = 0
                    while not stop.is_set():
                        flip ^= 1
                        os.symlink("in" if flip else "a", self.path("out.new"))
                        os.replace(self.path("out.new"), link)
                        time.sleep(0.0005)

                swapper = threading.Thread(target=swap)
                swapper.start()
                try:
                    result = run("render", *files, "--output-dir", link, "-j", "4", "-q")
                finally:
                    stop.set()
                    swapper.join()
                # No input replaced and no temporary file anywhere, whichever folder the batch opened.
                self.assert_folder(self.path("in"), names, source)
                if result.returncode == 0:
                    self.assert_folder(self.path("a"), names, rendered)
                else:  # it opened the inputs' folder: each file refused as its own output
                    self.assertEqual(result.stderr.count("is the same file as input"), 60, result.stderr)
                    self.assertEqual(os.listdir(self.path("a")), [])

    def test_low_open_file_limit(self):
        source, rendered, files = self.inputs(200)
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        result = subprocess.run([ORLA, "render", *files, "--output-dir", self.path("out"), "-j", "64", "-v"],
                                capture_output=True, text=True, timeout=120, preexec_fn=limit)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertNotIn("Too many open files", result.stderr)
        self.assertRegex(result.stderr, r"rendering \d+ files at a time instead of 64: the limit on open files")
        self.assertIn("200 files: 200 rendered, 0 failed", result.stderr)
        self.assert_folder(self.path("out"), [os.path.basename(f) for f in files], rendered)

    def test_closed_standard_descriptors(self):
        source, rendered, files = self.inputs(40)
        cases = [  # (case, redirection, options)
            ("stderr closed", "2>&-", []),
            ("stdout closed, JSON records", ">&-", ["--json"]),
            ("both closed", ">&- 2>&-", ["--json", "-v"]),
        ]
        for case, redirection, options in cases:
            with self.subTest(case=case):
                out = self.path("out")
                shutil.rmtree(out, ignore_errors=True)
                script = '"$ORLA" render "$@" --output-dir out -j 4 ' + " ".join(options) + " " + redirection
                result = subprocess.run(["bash", "-c", script, "bash", *files], cwd=self.dir, timeout=120,
                                        env=dict(os.environ, ORLA=ORLA), capture_output=True)
                self.assertEqual(result.returncode, 0)
                self.assert_folder(out, [os.path.basename(f) for f in files], rendered)


class Spooling(Workdir):
    """A stream libsndfile cannot read as it comes is copied to TMPDIR first: only when its first bytes
    are a sound file, and never until TMPDIR's file system is full."""

    def test_copy_stops_well_before_the_disk_is_full(self):
        if os.geteuid() != 0 or shutil.which("mount") is None:
            self.skipTest("mounting a small tmpfs needs root and mount; the spooling case did not run")
        disk = self.path("tmp")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m,mode=0755", "tmpfs", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs (" + mounted.stderr.strip() + "); the spooling case did not run")
        try:
            proc = subprocess.Popen([ORLA, "render", "-", self.path("out.wav")], stdin=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=False, env=dict(os.environ, TMPDIR=disk))
            lowest = [os.statvfs(disk).f_bavail * os.statvfs(disk).f_frsize]

            def feed():  # a FLAC signature, then zeros without end
                try:
                    proc.stdin.write(b"fLaC")
                    block = b"\0" * (1 << 20)
                    for _ in range(200):
                        proc.stdin.write(block)
                        st = os.statvfs(disk)
                        lowest[0] = min(lowest[0], st.f_bavail * st.f_frsize)
                except (BrokenPipeError, ValueError):
                    pass
                finally:
                    try:
                        proc.stdin.close()
                    except BrokenPipeError:
                        pass

            feeder = threading.Thread(target=feed)
            feeder.start()
            err = proc.stderr.read().decode()
            proc.wait(timeout=60)
            feeder.join(timeout=60)
            self.assertEqual(proc.returncode, 1, err)
            self.assertIn("input standard input cannot be read as a stream", err)
            self.assertIn("the copy stops while 16.0 MiB are free", err)
            self.assertGreaterEqual(lowest[0], 15 << 20)
            self.assertEqual(os.listdir(disk), [])
            self.assert_only("tmp")
        finally:
            subprocess.run(["umount", disk], check=True)


if __name__ == "__main__":
    main()
