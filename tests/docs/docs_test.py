#!/usr/bin/env python3
"""Runs the shell commands the documentation marks as runnable, as a reader would type them.

In README.md and docs/*.md a fenced sh block that follows the line

    <!-- runnable -->

is run; one that follows "<!-- runnable, skipped: REASON -->" is not, and the reason is printed. The
blocks of one file run in order, each in bash with -e and pipefail, in one scratch folder that holds
build/plain (a link to the build under test), a copy of examples/, a private HOME, and small sound files
under the names the examples use; what a block exports reaches the blocks after it. Any non-zero exit
fails the test. A block that needs a tool which is not installed is skipped with the reason, except under
CI=true, where it fails.

Usage: docs_test.py  (ORLA_SOURCE_DIR, ORLA_BUILD_DIR and ORLA_CLI_TOOL from CTest)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("ORLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("ORLA_BUILD_DIR", "")
TOOL = os.environ.get("ORLA_CLI_TOOL", "cli_tool")

# The sound files the examples name: channels, and the format of the file.
FIXTURES = {
    "film-5.1.flac": (6, "flac"), "film.wav": (6, "wav"), "sequel.wav": (6, "wav"),
    "capture-7.1.wav": (8, "wav"), "game-7.1.wav": (8, "wav"), "song.flac": (2, "flac"),
    "album/one.flac": (2, "flac"), "album/two.flac": (2, "flac"), "song.wav": (2, "wav"),
    "film-5.1.wav": (6, "wav"),
}
# Films, made by ffmpeg from those: a picture, a 5.1 track in English and a stereo one in German.
FILMS = {"film.mkv": "flac", "film.mp4": "aac"}
# Text files the examples name: a headphone correction in the parametric-equaliser format.
TEXT_FIXTURES = {
    "My Headphone ParametricEQ.txt": "Preamp: -6.2 dB\nFilter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70\n",
}
# Tools a block may need beyond the build; without one the block is skipped (a failure under CI=true).
OPTIONAL_TOOLS = ("ffmpeg", "lv2ls", "lv2apply", "make", "pkg-config", "gst-launch-1.0", "mpv")

MARKER = re.compile(r"^<!-- runnable(?:, skipped: (?P<reason>.*?))? -->\s*$")


def runnable_blocks(path):
    """(line number, text or None, skip reason) of every marked sh block of a Markdown file."""
    lines = open(path, encoding="utf-8").read().splitlines()
    blocks = []
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        if i + 1 >= len(lines) or not re.match(r"^```(sh|bash|shell)\s*$", lines[i + 1]):
            raise AssertionError(f"{path}:{i + 1}: the runnable marker is not followed by a ```sh fence")
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
        if end is None:
            raise AssertionError(f"{path}:{i + 2}: the block is not closed")
        blocks.append((i + 3, "\n".join(lines[i + 2:end]), m["reason"]))
    return blocks


def commands_of(block):
    """The first word of every command of a block (after pipes, && and ;), without the comments."""
    words = set()
    for line in block.splitlines():
        line = re.sub(r"(^|\s)#.*$", "", line)
        for part in re.split(r"\|\||&&|[|;]", line):
            tokens = [t for t in part.split() if not re.match(r"^[A-Z_]+=", t)]  # VAR=value before a command
            if tokens:
                words.add(tokens[0])
    return words


def documents():
    docs = [os.path.join(SOURCE_DIR, "README.md")]
    docs_dir = os.path.join(SOURCE_DIR, "docs")
    docs += sorted(os.path.join(docs_dir, n) for n in os.listdir(docs_dir) if n.endswith(".md"))
    return docs


class Commands(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR:
            self.skipTest("ORLA_BUILD_DIR is not set")
        self._dir = tempfile.TemporaryDirectory(prefix="orla-docs-", dir=os.getcwd())
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def scratch(self, name):
        """A scratch folder for one document: the build, the examples, a HOME and the sound files."""
        root = os.path.join(self.dir, name)
        os.makedirs(os.path.join(root, "build"))
        os.makedirs(os.path.join(root, "home"))
        os.symlink(os.path.realpath(BUILD_DIR), os.path.join(root, "build", "plain"))
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), os.path.join(root, "examples"))
        for fixture, (channels, fmt) in FIXTURES.items():
            path = os.path.join(root, fixture)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            made = subprocess.run([TOOL, "gen", path, f"channels={channels}", "frames=24000", f"format={fmt}"],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(made.returncode, 0, made.stderr)
        for fixture, text in TEXT_FIXTURES.items():
            with open(os.path.join(root, fixture), "w") as f:
                f.write(text)
        for film, codec in FILMS.items() if shutil.which("ffmpeg") else ():
            picture = "testsrc=size=64x48:rate=10:duration=0.5"
            made = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", picture, "-i", "film-5.1.flac",
                                   "-i", "song.wav", "-map", "0", "-map", "1", "-map", "2",
                                   "-c:v", "mpeg4", "-c:a", codec, "-metadata:s:a:0", "language=eng",
                                   "-metadata:s:a:1", "language=deu", "-shortest", film],
                                  cwd=root, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
            self.assertEqual(made.returncode, 0, made.stderr)
        return root

    def test_runnable_commands(self):
        in_ci = os.environ.get("CI") == "true"
        ran = 0
        for doc in documents():
            blocks = runnable_blocks(doc)
            if not blocks:
                continue
            name = os.path.relpath(doc, SOURCE_DIR)
            root = self.scratch(name.replace("/", "_"))
            env_file = os.path.join(root, ".block-environment")
            env = dict(os.environ, HOME=os.path.join(root, "home"))
            env.pop("LV2_PATH", None)
            with open(env_file, "w") as f:
                f.write("")
            for line, block, reason in blocks:
                where = f"{name}:{line}"
                if reason is not None:
                    print(f"docs: {where} SKIPPED: {reason}", flush=True)
                    continue
                needed = {t for t in commands_of(block) if t in OPTIONAL_TOOLS}
                if any(film in block for film in FILMS):
                    needed.add("ffmpeg")  # which makes the films
                missing = sorted(t for t in needed if not shutil.which(t))
                if missing:
                    if in_ci:
                        self.fail(f"{where} needs {', '.join(missing)}, which CI installs (scripts/setup.sh all)")
                    print(f"docs: {where} SKIPPED: needs {', '.join(missing)} (scripts/setup.sh all installs "
                          "it)", flush=True)
                    continue
                script = (f"source {env_file}\nset -eo pipefail\n{block}\n"
                          f"export -p > {env_file}.next && mv {env_file}.next {env_file}\n")
                start = time.monotonic()
                result = subprocess.run(["bash", "-c", script], cwd=root, env=env, capture_output=True, text=True,
                                        timeout=240, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0,
                                 f"{where}: exit status {result.returncode} from\n{block}\n"
                                 f"--- standard output\n{result.stdout[-3000:]}\n"
                                 f"--- standard error\n{result.stderr[-3000:]}")
                print(f"docs: {where} ran in {time.monotonic() - start:.1f} s", flush=True)
                ran += 1
        self.assertGreater(ran, 0, "no runnable block ran")

    def test_markers_and_commands(self):
        """The marker stands right above a fence, and the command finder sees through pipes and lists."""
        path = os.path.join(self.dir, "doc.md")
        with open(path, "w") as f:
            f.write("text\n<!-- runnable -->\n```sh\nA=1 ffmpeg -i x - | lv2apply -o y && make # not: cmake\n```\n"
                    "<!-- runnable, skipped: needs a sound card -->\n```sh\naplay x\n```\n```sh\nnot marked\n```\n")
        blocks = runnable_blocks(path)
        self.assertEqual([(b[0], b[2]) for b in blocks], [(4, None), (8, "needs a sound card")])
        self.assertEqual(commands_of(blocks[0][1]), {"ffmpeg", "lv2apply", "make"})
        with open(path, "w") as f:
            f.write("<!-- runnable -->\n\n```sh\nls\n```\n")
        with self.assertRaisesRegex(AssertionError, "not followed by a ```sh fence"):
            runnable_blocks(path)


class Changelog(unittest.TestCase):
    """CHANGELOG.md's top section is the version the build carries, numbered as its rule says."""

    def test_top_section_is_the_built_version(self):
        built = os.environ.get("ORLA_VERSION")
        if not built:
            self.skipTest("ORLA_VERSION is not set")
        with open(os.path.join(SOURCE_DIR, "CHANGELOG.md"), encoding="utf-8") as f:
            headings = re.findall(r"^## (\d+)\.(\d+)\.(\d+)(.*)$", f.read(), re.M)
        self.assertTrue(headings, "no '## X.Y.Z' section")
        major, minor, patch, rest = headings[0]
        self.assertEqual(f"{major}.{minor}.{patch}", built, "the top section is not the version CMakeLists.txt builds")
        self.assertTrue(int(minor) > 0 and int(minor) % 2 == 0 and int(patch) % 2 == 0,
                        f"{built}: a release needs an even minor number above 0 and an even patch number")
        self.assertIn(rest.strip(), ("", "(unreleased)"))
        numbers = [tuple(map(int, h[:3])) for h in headings]
        self.assertEqual(numbers, sorted(numbers, reverse=True), "sections are not newest first")
        self.assertEqual(len(set(numbers)), len(numbers))


if __name__ == "__main__":
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    names = sys.argv[1:]
    suite = (unittest.TestSuite(loader.loadTestsFromName(n, module) for n in names) if names
             else loader.loadTestsFromModule(module))
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
