"""What the tests need around the package: the build's programs, the example ALDL tool, and small
tools of their own (a KW2000 tester, fixtures made with chrtool and srec_cat)."""

import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "examples"))
sys.path.insert(0, HERE)

pytest_plugins = ["pytester"]

# A sanitizer build preloads its runtime into this interpreter for the bindings and turns the leak
# check off for it; the programs the tests start get the caller's settings back.
if os.environ.pop("TARVIK_TEST_PRELOADED", None):
    os.environ.pop("LD_PRELOAD", None)
    options = os.environ.get("ASAN_OPTIONS", "")
    if options.endswith(":detect_leaks=0"):
        os.environ["ASAN_OPTIONS"] = options[:-len(":detect_leaks=0")]


def _program(name):
    """A program of the build, beside the emulator that TARVIK names, else on PATH."""
    tarvik = os.environ.get("TARVIK")
    if tarvik:
        beside = os.path.join(os.path.dirname(tarvik), name)
        if os.path.exists(beside):
            return beside
    return shutil.which(name)


@pytest.fixture(scope="session")
def tarvik_program():
    program = os.environ.get("TARVIK") or shutil.which("tarvik")
    if not program:
        pytest.fail("TARVIK names no emulator and none is on PATH")
    return program


@pytest.fixture(scope="session")
def chrtool():
    program = _program("chrtool")
    if not program:
        pytest.fail("no chrtool beside the emulator or on PATH")
    return program


@pytest.fixture(scope="session")
def srec_cat():
    program = shutil.which("srec_cat")
    if not program:
        pytest.fail("srec_cat (the srecord package) is not installed")
    return program
