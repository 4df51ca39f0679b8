"""The pytest fixture `tarvik_emulator`: a factory of started emulators, every one stopped at the
end of the test, whose logs appear in the failure output of a test that fails. An emulator that
does not end with exit code 0 fails the test.

    def test_reads_the_calibration(tarvik_emulator):
        emulator = tarvik_emulator("aldl", load=["calibration.s19"])
        ...
"""

import pytest

from tarvik.emulator import Emulator

_EMULATORS = pytest.StashKey()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if not report.failed:
        return
    for number, emulator in enumerate(item.stash.get(_EMULATORS, []), 1):
        # Stopped now, so that the log is whole: the lines of the moments before the failure too.
        emulator.stop()
        report.sections.append(("tarvik %d log (%s, %s)" % (number, emulator.protocol, report.when),
                                emulator.log_text() or "(empty)"))


@pytest.fixture
def tarvik_emulator(request):
    """Returns a function that takes Emulator's arguments and returns the emulator, started."""
    made = []
    request.node.stash[_EMULATORS] = made

    def start(*arguments, **options):
        emulator = Emulator(*arguments, **options)
        made.append(emulator)
        return emulator.start()

    yield start
    for emulator in made:
        emulator.stop()
    # An emulator that did not end cleanly (a crash, a sanitizer's report, a hang ended by a kill)
    # fails the test that used it.
    failed = [e for e in made if e.returncode not in (0, None)]
    if failed:
        pytest.fail("\n\n".join("tarvik (%s) ended with exit code %d:\n%s" % (e.protocol, e.returncode, e.log_text())
                                for e in failed), pytrace=False)
