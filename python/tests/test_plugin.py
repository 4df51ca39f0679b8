"""The tarvik_emulator fixture: emulators stopped after the test, logs shown when it fails."""

import json
import os

INNER = '''
import json, os

def test_fails_with_two_emulators(tarvik_emulator):
    first = tarvik_emulator("aldl")
    second = tarvik_emulator("kw2000", faults=["delay:10"])
    first.write(0x2000, b"\\x01")
    with open(os.environ["EMULATORS_FILE"], "w") as out:
        json.dump([[e._process.pid, e.folder] for e in (first, second)], out)
    assert first.read(0x2000, 1) == b"\\x02", "the tool wrote the wrong byte"

def test_passes(tarvik_emulator):
    assert tarvik_emulator("aldl").status()["running"]
'''


def test_failing_test_shows_the_logs_and_its_emulators_are_stopped(pytester, tmp_path, monkeypatch):
    record = tmp_path / "emulators.json"
    monkeypatch.setenv("EMULATORS_FILE", str(record))
    pytester.makepyfile(test_inner=INNER)
    result = pytester.runpytest_subprocess("-p", "tarvik.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, failed=1)
    output = result.stdout.str()
    assert "the tool wrote the wrong byte" in output
    result.stdout.fnmatch_lines(["*tarvik 1 log (aldl, call)*", "*control: write 002000 1 byte",
                                 "*tarvik 2 log (kw2000, call)*"])
    # Logs only for the test that failed.
    assert output.count("tarvik 1 log") == 1
    for pid, folder in json.loads(record.read_text()):
        try:
            os.kill(pid, 0)
            alive = True
        except ProcessLookupError:
            alive = False
        assert not alive, "emulator %d still runs" % pid
        assert not os.path.exists(folder)


def test_the_readme_example_runs_as_it_stands(pytester, monkeypatch):
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    example = text.split("<!-- pytest example -->\n```python\n", 1)[1].split("```", 1)[0]
    assert len(example.strip().splitlines()) < 15
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([os.path.join(source, "examples"),
                                                      os.environ.get("PYTHONPATH", "")]))
    pytester.makepyfile(test_example=example)
    result = pytester.runpytest_subprocess("-p", "tarvik.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=1)


def test_an_emulator_that_does_not_end_cleanly_fails_its_test(pytester):
    pytester.makepyfile(test_crash='''
import os, signal

def test_the_emulator_dies(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    os.kill(emulator._process.pid, signal.SIGABRT)
    emulator._process.wait(30)
''')
    result = pytester.runpytest_subprocess("-p", "tarvik.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, errors=1)
    result.stdout.fnmatch_lines(["*tarvik (aldl) ended with exit code -6*", "*Wait For Connection...*"])
