"""Where the build under test is: SOLVANE_BUILD (default build/dev), whose python/ folder holds the module."""

import os
import pathlib
import sys

BUILD = pathlib.Path(os.environ.get("SOLVANE_BUILD", pathlib.Path(__file__).parents[2] / "build" / "dev")).resolve()
sys.path.insert(0, str(BUILD / "python"))

CLI = BUILD / "cli" / "solvane"
VST2 = BUILD / "plugin" / "Solvane.so"
CLAP = BUILD / "bin" / "Solvane.clap"
LV2 = BUILD / "bin" / "Solvane.lv2"
VST3 = BUILD / "bin" / "Solvane.vst3"
CRASHING = BUILD / "tests" / "cli" / "libcli_test_crash.so"

# Worker processes (dask) import the module too.
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(BUILD / "python"), os.environ.get("PYTHONPATH")]))
