"""Shared helpers of the package tests: the orla command (ORLA_CLI) and 32-bit float WAV files."""
import os
import shutil
import struct
import subprocess

import numpy as np
import pytest


@pytest.fixture
def orla_cli():
    """Runs the orla command built beside the package; skips when the build has none."""
    path = os.environ.get("ORLA_CLI") or shutil.which("orla")
    if not path:
        pytest.skip("the orla command is not built (ORLA_CLI unset)")

    def run(*args, check=True):
        result = subprocess.run([path, *map(str, args)], capture_output=True, text=True, timeout=120)
        if check and result.returncode != 0:
            raise AssertionError(f"orla {' '.join(map(str, args))} exited {result.returncode}: {result.stderr}")
        return result

    return run


def noise(frames, channels, seed, level=0.3):
    return (np.random.default_rng(seed).uniform(-level, level, (frames, channels))).astype(np.float32)


def write_float_wav(path, samples, rate):
    """A plain IEEE-float WAV (format 3, no channel mask): channels in the library's order."""
    frames, channels = samples.shape
    data = np.ascontiguousarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """(samples float32 (frames, channels), rate) of a 32-bit float WAV, plain or extensible."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", "not a WAV file"
    pos, channels, rate, data = 12, None, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            tag_format, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag_format == 0xFFFE:
                tag_format = struct.unpack("<H", body[24:26])[0]
            assert tag_format == 3 and bits == 32, "not 32-bit float samples"
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    return np.frombuffer(data, dtype="<f4").reshape(-1, channels).astype(np.float32), rate
