"""Builds the Python package tervale: CMake makes the compiled module tervale._engine from
the same sources and core library as the program (-DTERVALE_PYTHON=ON), for the
interpreter running this build; setuptools packs it with the files of python/tervale."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def project_version() -> str:
    text = (HERE / "CMakeLists.txt").read_text()
    return re.search(r"project\(tervale_daily VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = HERE / "build" / f"python-{sys.implementation.cache_tag}"
        jobs = os.environ.get("TERVALE_JOBS", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "-S", str(HERE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DTERVALE_PYTHON=ON", "-DTERVALE_BUILD_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "tervale_engine"], check=True)
        built = next((build / "python" / "tervale").glob("_engine*" + (".so" if os.name != "nt" else ".pyd")))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(
    name="tervale",
    version=project_version(),
    description="Daily station summaries of hourly surface weather observations, as pandas frames",
    long_description=(HERE / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    packages=["tervale"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("tervale._engine")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy", "pandas"],
    extras_require={"dask": ["dask[dataframe]", "distributed"]},
    zip_safe=False,
)
