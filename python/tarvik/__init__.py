"""Drive the tarvik engine-controller emulator from a test.

    with tarvik.Emulator("aldl", secure=True) as emulator:
        emulator.write(0x2000, b"\x12")
        ... a tool opens emulator.port ...
        emulator.wait_requests(3)
        assert emulator.read(0x2000, 1) == b"\x34"

Standard library only. `tarvik.morlin` and `tarvik.kelmora` bind the installed image and
characterization file libraries; `tarvik.pytest_plugin` gives pytest the `tarvik_emulator` fixture.
"""

from tarvik.control import ControlClient, ControlError
from tarvik.emulator import Emulator

__all__ = ["ControlClient", "ControlError", "Emulator"]
__version__ = "1.0.0"
