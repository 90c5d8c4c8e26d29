#!/usr/bin/env python3
"""Films through the orla command: Matroska, MP4 and WebM in, a rendered track added, every other stream
kept packet for packet. Fixtures are made here with the ffmpeg command (a few seconds of test picture,
5.1 and 7.1 tracks in AC-3, E-AC-3 and FLAC, subtitles, chapters, an attachment, a second audio track with
a language); the packets of the copied streams are compared by checksum (ffmpeg's framemd5 of a stream
copy), and the new FLAC track decoded is compared with `orla render` of the decoded source track bit for
bit. Usage: film_test.py [TestClass ...]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from cli_test import main

ORLA = os.environ.get("ORLA_CLI", "orla")
FFMPEG = shutil.which("ffmpeg")
FFPROBE = shutil.which("ffprobe")
RATE = 48000
SECONDS = 2


def run(*args):
    return subprocess.run([ORLA, *args], capture_output=True, text=True, timeout=120)


def ff(*args, binary=False):
    result = subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-y", *args], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"ffmpeg {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout if binary else result.stdout.decode()


def films_built():
    """The command reads films: it was built with the FFmpeg libraries."""
    probe = subprocess.run([ORLA, "version"], capture_output=True, text=True, timeout=60)
    return "libavformat" in probe.stdout


def tones(count, base=200, step=100, silent=()):
    """An aevalsrc of count channels, one tone each (base + k * step Hz), some of them silent."""
    exprs = ["0" if k in silent else f"0.2*sin(2*PI*{base + k * step}*t)" for k in range(count)]
    return "|".join(exprs)


def audio_input(count, layout, base=200, silent=()):
    return ["-f", "lavfi", "-i", f"aevalsrc={tones(count, base, silent=silent)}:s={RATE}:d={SECONDS}:c={layout}"]


VIDEO = ["-f", "lavfi", "-i", f"testsrc=s=160x90:r=10:d={SECONDS}"]


def packets(path, stream):
    """The (size, checksum, time in seconds) of every packet of one stream, by a stream copy."""
    out = ff("-i", path, "-map", f"0:{stream}", "-c", "copy", "-f", "framemd5", "-")
    tb = None
    rows = []
    for line in out.splitlines():
        if line.startswith("#tb"):
            num, den = line.split(":")[1].strip().split("/")
            tb = int(num) / int(den)
        elif line and not line.startswith("#"):
            fields = [f.strip() for f in line.split(",")]
            rows.append((int(fields[4]), fields[5], round(int(fields[2]) * tb, 3)))
    return rows


def decoded_frames(path, stream):
    return len(ff("-i", path, "-map", f"0:{stream}", "-ac", "1", "-f", "s16le", "-", binary=True)) // 2


def streams(path):
    result = subprocess.run([FFPROBE, "-v", "error", "-show_streams", "-show_chapters", "-show_format", "-of", "json",
                             path], capture_output=True, text=True, timeout=60, check=True)
    return json.loads(result.stdout)


class Films(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not FFMPEG or not FFPROBE or not films_built():
            if os.environ.get("CI") == "true":
                raise AssertionError("the film tests need the ffmpeg command and orla built with the FFmpeg "
                                     "libraries (scripts/setup.sh all)")
            raise unittest.SkipTest("ffmpeg or the command's film support is missing")
        cls._dir = tempfile.TemporaryDirectory(prefix="orla-films-", dir=os.getcwd())
        cls.dir = cls._dir.name
        srt = cls.path("subs.srt")
        with open(srt, "w") as f:
            f.write("1\n00:00:00,200 --> 00:00:00,900\nHello\n\n2\n00:00:01,000 --> 00:00:01,800\nWorld\n")
        meta = cls.path("chapters.txt")
        with open(meta, "w") as f:
            f.write(";FFMETADATA1\ntitle=Test film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n")
        font = cls.path("font.ttf")
        with open(font, "wb") as f:
            f.write(bytes(range(256)) * 4)
        # The film: picture, a stereo FLAC track in German, 5.1 (side) AC-3 in English, 7.1 FLAC in French,
        # English subtitles, two chapters, a title, and an attached font.
        cls.film = cls.path("film.mkv")
        ff(*VIDEO, *audio_input(2, "stereo", 1500), *audio_input(6, "5.1(side)"), *audio_input(8, "7.1", 900),
           "-i", srt, "-i", meta,
           "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map_metadata", "5", "-map_chapters", "5",
           "-c:v", "mpeg4", "-c:a:0", "flac", "-c:a:1", "ac3", "-c:a:2", "flac", "-c:s", "srt",
           "-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=eng", "-metadata:s:a:2", "language=fra",
           "-metadata:s:s:0", "language=eng",
           "-attach", font, "-metadata:s:t", "mimetype=application/x-truetype-font", cls.film)

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def render_ok(self, *args):
        result = run("render", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def reference(self, film, stream, name, *options):
        """orla render of the decoded source track: the samples of a FLAC file, as 32-bit integers."""
        wav, flac = self.path(name + ".wav"), self.path(name + ".flac")
        ff("-i", film, "-map", f"0:{stream}", "-c:a", "pcm_f32le", wav)
        self.render_ok("-q", wav, flac, *options)
        return self.samples(flac, 0)

    def samples(self, path, stream):
        return ff("-i", path, "-map", f"0:{stream}", "-f", "s32le", "-", binary=True)

    def assert_only_outputs(self, *names):
        """Nothing but these files beside the fixtures: no temporary file left behind."""
        hidden = [n for n in os.listdir(self.dir) if n.startswith(".")]
        self.assertEqual(hidden, [])
        for n in names:
            self.assertTrue(os.path.exists(self.path(n)), n)


class Remux(Films):
    """The output film holds every stream of the input unchanged, and the new track from the render."""

    def test_matroska_keeps_every_stream_and_adds_the_render(self):
        out = self.path("out.mkv")
        self.render_ok("-q", self.film, out)
        src, got = streams(self.film), streams(out)
        # Default choice: the first track with the most channels is #3 (7.1); the new track comes before it.
        self.assertEqual(len(got["streams"]), len(src["streams"]) + 1)
        new = got["streams"][3]
        self.assertEqual(new["codec_name"], "flac")
        self.assertEqual(new["channels"], 2)
        self.assertEqual(new["tags"].get("title"), "Headphones (ORLA)")
        self.assertEqual(new["tags"].get("language"), "fra")
        self.assertEqual(new["disposition"]["default"], 1)
        for s in got["streams"]:
            if s["codec_type"] == "audio" and s["index"] != 3:
                self.assertEqual(s["disposition"]["default"], 0, s["index"])
        # Copied streams: packet for packet, at the same times.
        for source_index in (0, 1, 2, 3, 4):
            out_index = source_index if source_index < 3 else source_index + 1
            with self.subTest(stream=source_index):
                self.assertEqual(packets(out, out_index), packets(self.film, source_index))
        # The attachment, the chapters and the film's title.
        attached = [s for s in got["streams"] if s["codec_type"] == "attachment"]
        self.assertEqual([a["tags"].get("filename") for a in attached], ["font.ttf"])
        font = self.path("font.copy")
        subprocess.run([FFMPEG, "-nostdin", "-v", "quiet", f"-dump_attachment:{attached[0]['index']}", font, "-i", out],
                       timeout=60)
        with open(font, "rb") as a, open(self.path("font.ttf"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual([(c["start_time"], c["end_time"], c["tags"]["title"]) for c in got["chapters"]],
                         [(c["start_time"], c["end_time"], c["tags"]["title"]) for c in src["chapters"]])
        self.assertEqual(got["format"]["tags"].get("title"), "Test film")
        # The new track is the render of the decoded source track, sample for sample.
        self.assertEqual(self.samples(out, 3), self.reference(self.film, 3, "ref71"))
        self.assert_only_outputs("out.mkv")

    def test_replace_track_options_and_audio_only_output(self):
        out, flac = self.path("replaced.mkv"), self.path("track.flac")
        # Loud enough to clip on both sides: the track's integers are the FLAC file's, clipping included.
        rendering = ["--output", "speakers", "--surround-level", "30", "--input-gain", "12", "--output-gain", "12"]
        options = ["--track", "2", *rendering]
        self.render_ok("-q", self.film, out, "--replace-track", *options)
        got = streams(out)["streams"]
        self.assertEqual([s["codec_name"] for s in got], ["mpeg4", "flac", "flac", "flac", "subrip", "ttf"])
        self.assertEqual(got[2]["tags"].get("title"), "Speakers (ORLA)")
        self.assertEqual(got[2]["tags"].get("language"), "eng")
        self.assertEqual(got[2]["disposition"]["default"], 1)
        self.assertEqual(packets(out, 3), packets(self.film, 3))
        reference = self.reference(self.film, 2, "ref51", *rendering)
        self.assertEqual(self.samples(out, 2), reference)
        # The same track to a sound file, as any render.
        self.render_ok("-q", self.film, flac, *options)
        self.assertEqual(self.samples(flac, 0), reference)

    def test_mp4_gets_aac_and_webm_opus(self):
        mp4, webm = self.path("film.mp4"), self.path("film.webm")
        ff(*VIDEO, *audio_input(6, "5.1"), *audio_input(2, "stereo", 1500), "-map", "0", "-map", "1", "-map", "2",
           "-c:v", "mpeg4", "-c:a:0", "eac3", "-c:a:1", "aac", "-metadata:s:a:1", "language=spa", mp4)
        ff(*VIDEO, *audio_input(6, "5.1"), "-map", "0", "-map", "1", "-c:v", "libvpx", "-b:v", "100k",
           "-c:a", "libopus", webm)
        for film, out, codec, kept in ((mp4, "out.mp4", "aac", [0, 2]), (webm, "out.webm", "opus", [0])):
            with self.subTest(film=os.path.basename(film)):
                result = self.render_ok("--json", film, self.path(out))
                report = json.loads(result.stdout)
                self.assertEqual(report["status"], "ok")
                self.assertEqual(report["film_track"], 1)
                self.assertEqual(report["new_track"], {"index": 1, "codec": codec, "streams_copied": len(kept) + 1})
                got = streams(self.path(out))["streams"]
                self.assertEqual(got[1]["codec_name"], codec)
                self.assertEqual(got[1]["disposition"]["default"], 1)
                # The new track lasts as long as the source, give or take a codec frame.
                self.assertAlmostEqual(decoded_frames(self.path(out), 1), decoded_frames(film, 1), delta=2048)
                for stream in kept:
                    self.assertEqual([p[:2] for p in packets(self.path(out), stream + 1 if stream else 0)],
                                     [p[:2] for p in packets(film, stream)])
        # AAC at a chosen rate into Matroska.
        self.render_ok("-q", mp4, self.path("aac.mkv"), "--codec", "aac", "--bitrate", "128k")
        self.assertEqual(streams(self.path("aac.mkv"))["streams"][1]["codec_name"], "aac")


class Layouts(Films):
    """Each declared layout places its channels where the library takes them: a tone per channel, against
    the same tones written as a WAV file in the library's order."""

    CASES = [
        # (film layout, channels, the reference's layout, channels silent in the reference)
        ("stereo", 2, "stereo", ()),
        ("quad", 4, "quad", ()),
        ("quad(side)", 4, "quad", ()),
        ("5.1", 6, "5.1", ()),
        ("5.1(side)", 6, "5.1", ()),
        ("7.1", 8, "7.1", ()),
    ]

    def test_layouts(self):
        for layout, count, reference_layout, silent in self.CASES:
            with self.subTest(layout=layout):
                film, out = self.path("layout.mkv"), self.path("layout-out.mkv")
                wav, ref = self.path("layout.wav"), self.path("layout-ref.flac")
                # The same 16-bit samples twice: as a WAV file in the reference layout, and as the film's
                # FLAC track, its channels relabelled (not moved) to the film's layout.
                ff(*audio_input(count, reference_layout, silent=silent), "-c:a", "pcm_s16le", wav)
                relabel = "|".join(str(k) for k in range(count))
                ff(*VIDEO, "-i", wav, "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "flac",
                   "-af", f"channelmap=map={relabel}:channel_layout={layout}", film)
                self.assertEqual(streams(film)["streams"][1]["channel_layout"], layout)
                self.render_ok("-q", film, out)
                self.render_ok("-q", wav, ref)
                self.assertEqual(self.samples(out, 1), self.samples(ref, 0))

    def test_five_channels_get_a_silent_lfe_and_others_are_refused(self):
        film, out = self.path("five.mkv"), self.path("five-out.mkv")
        wav, ref = self.path("five.wav"), self.path("five-ref.flac")
        # The reference: FL FR FC, a silent LFE, SL SR; the film's track the same without the LFE.
        ff(*audio_input(6, "5.1(side)", silent=(3,)), "-c:a", "pcm_s16le", wav)
        ff(*VIDEO, "-i", wav, "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "flac",
           "-af", "channelmap=map=0|1|2|4|5:channel_layout=5.0(side)", film)
        self.render_ok("-q", film, out)
        self.render_ok("-q", wav, ref)
        self.assertEqual(self.samples(out, 1), self.samples(ref, 0))
        ff(*audio_input(6, "6.0"), "-c:a", "flac", self.path("six.mkv"))
        result = run("render", self.path("six.mkv"), self.path("six.flac"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("6.0", result.stderr)
        self.assertFalse(os.path.exists(self.path("six.flac")))

    def test_a_track_without_a_declared_layout_is_placed_as_a_sound_file_is(self):
        # PCM in Matroska declares no layout: its channels are in the command's order for the count (four
        # are quad, as in a WAV file), and the summary does not claim a declared layout.
        for count, layout in ((4, "quad"), (6, "5.1")):
            with self.subTest(channels=count):
                wav, film = self.path("plain.wav"), self.path("undeclared.mkv")
                out, ref = self.path("undeclared-out.mkv"), self.path("undeclared-ref.flac")
                ff(*audio_input(count, layout), "-c:a", "pcm_s16le", wav)
                ff(*VIDEO, "-i", wav, "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", film)
                result = self.render_ok("-v", film, out)
                self.assertIn("no layout declared", result.stderr)
                self.assertNotIn("by its declared layout", result.stderr)
                self.render_ok("-q", wav, ref)
                self.assertEqual(self.samples(out, 1), self.samples(ref, 0))


class Tracks(Films):
    """orla info lists the tracks; --track and --language choose among them."""

    def test_info_lists_the_streams_and_the_choice(self):
        result = run("info", "--json", self.film)
        self.assertEqual(result.returncode, 0, result.stderr)
        info = json.loads(result.stdout)
        self.assertEqual([s["kind"] for s in info["streams"]],
                         ["video", "audio", "audio", "audio", "subtitle", "attachment"])
        self.assertEqual([s.get("channels") for s in info["streams"][1:4]], [2, 6, 8])
        self.assertEqual([s["language"] for s in info["streams"][1:4]], ["deu", "eng", "fra"])
        self.assertEqual(info["streams"][2]["layout"], "5.1(side)")
        self.assertEqual(info["chosen"], 3)
        self.assertEqual(info["chapters"], 2)
        text = run("info", self.film).stdout
        self.assertIn("#2 audio: ac3, 6 channels (5.1(side)), 48000 Hz, eng", text)

    def test_choice_by_number_and_language(self):
        cases = [(["--track", "1"], 1), (["--language", "deu"], 1), (["--language", "ENG"], 2), ([], 3)]
        for options, stream in cases:
            with self.subTest(options=options):
                out = self.path("chosen.flac")
                self.render_ok("-q", self.film, out, *options)
                self.assertEqual(self.samples(out, 0), self.reference(self.film, stream, "chosen-ref"))
        # A track it cannot place (6.1, seven channels) does not take the default choice from a 5.1 one.
        film = self.path("six-one.mkv")
        ff(*VIDEO, *audio_input(7, "6.1"), *audio_input(6, "5.1"), "-map", "0", "-map", "1", "-map", "2",
           "-c:v", "mpeg4", "-c:a", "pcm_s16le", film)
        result = self.render_ok(film, self.path("six-one.flac"), "--json")
        self.assertEqual(json.loads(result.stdout)["film_track"], 2)
        only = self.path("only-six-one.mkv")  # alone, it is the choice, and orla info says it cannot be placed
        ff(*VIDEO, *audio_input(7, "6.1"), "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", only)
        self.assertIn("<- the default choice, but orla render cannot place its 7 channels", run("info", only).stdout)

    def test_choices_that_name_no_track(self):
        for options, expected in ((["--track", "0"], "no audio track #0"), (["--track", "9"], "no audio track #9"),
                                  (["--language", "ita"], "no audio track in that language"),
                                  (["--track", "1", "--language", "deu"], "give one of them"),
                                  (["--codec", "mp3"], "not one of flac, aac, opus")):
            with self.subTest(options=options):
                result = run("render", self.film, self.path("none.mkv"), *options)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(expected, result.stderr)
                if "no audio track" in expected:
                    self.assertIn("#1 (flac, 2 channels, deu)", result.stderr)
                self.assertFalse(os.path.exists(self.path("none.mkv")))


    def test_film_options_where_they_do_not_apply(self):
        wav = self.path("plain.wav")
        ff(*audio_input(2, "stereo"), "-c:a", "pcm_f32le", wav)
        for args, expected in (([wav, self.path("x.flac"), "--track", "1"], "--track is for films"),
                               ([self.film, self.path("x.flac"), "--codec", "aac"], "--codec is for a film output"),
                               ([self.film, self.path("x.flac"), "--replace-track"], "is a sound file"),
                               ([self.film, self.path("x.mp4"), "--codec", "flac"], "a new track in MP4 is aac, opus"),
                               ([self.film, self.path("x.webm"), "--codec", "aac"], "a new track in WebM is opus"),
                               ([self.film, self.path("x.mkv"), "--codec", "aac", "--bitrate", "fast"], "is not a bit rate")):
            with self.subTest(args=args[1:]):
                result = run("render", *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertFalse(os.path.exists(args[1]))

    def test_a_batch_keeps_the_container(self):
        folder = self.path("batch")
        ff(*audio_input(2, "stereo"), "-c:a", "pcm_f32le", self.path("song.wav"))
        self.render_ok("-q", self.film, self.path("song.wav"), "--output-dir", folder, "-j", "2")
        self.assertEqual(sorted(os.listdir(folder)), ["film.mkv", "song.wav"])
        self.assertEqual(len(streams(os.path.join(folder, "film.mkv"))["streams"]), 7)


class Failures(Films):
    """A film that is damaged, cut short or cannot be written fails and replaces nothing."""

    def assert_fails_keeping(self, film, output, expected):
        with open(output, "wb") as f:
            f.write(b"the old output")
        result = run("render", film, output)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(expected, result.stderr)
        with open(output, "rb") as f:
            self.assertEqual(f.read(), b"the old output")
        self.assert_only_outputs()

    def test_damaged_and_truncated_films(self):
        with open(self.film, "rb") as f:
            data = f.read()
        # Damage inside a packet of the rendered track (the 7.1 FLAC track, stream 3), halfway through.
        probe = subprocess.run([FFPROBE, "-v", "error", "-select_streams", "3", "-show_entries", "packet=pos,size",
                                "-of", "csv=p=0", self.film], capture_output=True, text=True, check=True)
        rows = [tuple(map(int, line.split(","))) for line in probe.stdout.split()]
        size, pos = rows[len(rows) // 2]
        damaged = bytearray(data)
        for i in range(pos + 8, pos + size):
            damaged[i] ^= 0x5A
        cases = [("cut.mkv", data[:len(data) // 2], "ended prematurely"),
                 ("cut-early.mkv", data[:len(data) // 20], "truncated"),
                 ("damaged.mkv", bytes(damaged), "damaged"),
                 ("header.mkv", b"\0" * 64 + data[64:], "no audio track"),
                 ("noise.mkv", bytes(range(256)) * 64, "neither a sound file libsndfile reads nor a film")]
        for name, content, expected in cases:
            for output in ("old.mkv", "old.flac"):
                with self.subTest(film=name, output=output):
                    with open(self.path(name), "wb") as f:
                        f.write(content)
                    self.assert_fails_keeping(self.path(name), self.path(output), expected)

    def test_without_the_ffmpeg_libraries(self):
        # The libraries are loaded only for a film: where one cannot be loaded (here an empty file stands in
        # front of libavutil), a film fails saying so and keeps the old output, and sound files still render.
        major = re.search(r"libavutil (\d+)\.", run("version").stdout).group(1)
        missing = self.path("missing-ffmpeg")
        os.makedirs(missing, exist_ok=True)
        open(os.path.join(missing, f"libavutil.so.{major}"), "wb").close()
        env = dict(os.environ, LD_LIBRARY_PATH=missing)
        with open(self.path("old.flac"), "wb") as f:
            f.write(b"the old output")
        result = subprocess.run([ORLA, "render", self.film, self.path("old.flac")], capture_output=True, text=True,
                                timeout=120, env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"films need the FFmpeg libraries: cannot load libavutil.so.{major}", result.stderr)
        with open(self.path("old.flac"), "rb") as f:
            self.assertEqual(f.read(), b"the old output")
        wav = self.path("plain.wav")
        ff(*audio_input(2, "stereo"), "-c:a", "pcm_f32le", wav)
        result = subprocess.run([ORLA, "render", "-q", wav, self.path("plain-out.wav")], capture_output=True,
                                text=True, timeout=120, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_only_outputs("plain-out.wav")

    def test_streams_the_output_cannot_hold(self):
        # Subtitles in SubRip and attachments have no place in MP4.
        self.assert_fails_keeping(self.film, self.path("old.mp4"), "cannot be kept in MP4")


if __name__ == "__main__":
    main()
