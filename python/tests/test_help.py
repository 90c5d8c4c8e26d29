"""Every module of the package that runs as a program (python3 -m orla.NAME) answers --help and -h, and
an interpreter that cannot import the package is told which one can."""
import pathlib
import subprocess
import sys

import orla

MODULES = sorted(p.stem for p in pathlib.Path(orla.__file__).parent.glob("*.py")
                 if 'if __name__ == "__main__":' in p.read_text())


def test_there_are_programs():
    assert "plot" in MODULES


def test_help_of_every_program():
    for module in MODULES:
        for flag in ("--help", "-h"):
            result = subprocess.run([sys.executable, "-m", f"orla.{module}", flag], capture_output=True, text=True,
                                    timeout=60)
            assert (result.returncode, result.stderr) == (0, ""), (module, flag, result.stderr)
            assert result.stdout.startswith("usage: python3 -m orla." + module), result.stdout
            assert "--surround-level" in result.stdout or module != "plot"


def test_an_interpreter_that_cannot_import_it_is_told_which_can():
    """Without numpy (another python3 earlier on the PATH) the import names the interpreter of the build."""
    result = subprocess.run([sys.executable, "-c", "import sys; sys.modules['numpy'] = None; import orla"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    message = result.stderr.strip().splitlines()[-1]
    assert message.startswith("ImportError: orla: ")
    assert "The package was built for /" in message and "-DPython3_EXECUTABLE=" in message, message
