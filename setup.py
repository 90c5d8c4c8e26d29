"""Builds the wheel's extension orla._orla through the project's CMake build (see pyproject.toml).

CMake configures a build of the library, the support library and the Python extension alone (no command,
plugins, web page or tests) in setuptools' build folder, and installs its orla_python component: the
extension, whose run path is its own folder, and liborla under its soname beside it. The version is the
one in CMakeLists.txt.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*orla\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not match:
        raise RuntimeError("no project(orla VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("cmake (>= 3.25) is needed to build orla: Debian's cmake, or pip's cmake package")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        target = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        configure = [cmake, "-S", str(ROOT), "-B", str(build_dir),
                     "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython3_EXECUTABLE={sys.executable}",
                     "-DORLA_BUILD_PYTHON=ON", "-DORLA_PYTHON_BUNDLE_LIBRARY=ON",
                     "-DORLA_PYTHON_INSTALL_DIR=python",
                     "-DORLA_BUILD_TESTS=OFF", "-DORLA_BUILD_CLI=OFF", "-DORLA_BUILD_LV2=OFF",
                     "-DORLA_BUILD_WEB=OFF", "-DORLA_BUILD_BENCH=OFF"]
        try:  # pybind11 from the package index (an isolated build) rather than Debian's pybind11-dev
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        if not (build_dir / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build_dir), "--target", "orla_python", "-j", str(jobs)], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run([cmake, "--install", str(build_dir), "--component", "orla_python", "--prefix", str(stage),
                        "--strip"], check=True)
        target.mkdir(parents=True, exist_ok=True)
        for built in (stage / "python" / "orla").iterdir():
            shutil.copyfile(built, target / built.name)


# setuptools' own build folders under build/wheel, beside the project's other builds.
(ROOT / "build" / "wheel").mkdir(parents=True, exist_ok=True)
setup(version=project_version(),
      options={"build": {"build_base": "build/wheel/setuptools"}, "egg_info": {"egg_base": "build/wheel"}},
      packages=["orla"],
      package_dir={"orla": "python/orla"},
      ext_modules=[Extension("orla._orla", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      zip_safe=False)
