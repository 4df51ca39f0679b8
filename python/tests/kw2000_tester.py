"""A few KW2000 requests as a tester sends them on a virtual line (the emulator makes the echo)."""

import os
import select
import termios
import time

ECU, TESTER = 0x11, 0xF1
START_REQUEST = bytes([0x81, ECU, TESTER, 0x81, 0x04])
START_ANSWER = bytes([0x83, TESTER, ECU, 0xC1, 0xEF, 0x8F, 0xC4])


def frame(data):
    body = bytes([0x80, ECU, TESTER, len(data)]) + bytes(data)
    return body + bytes([sum(body) & 0xFF])


class Kw2000Tester:
    def __init__(self, path, timeout=5.0):
        self.timeout = timeout
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attributes = termios.tcgetattr(self.fd)
        attributes[0] = attributes[1] = attributes[3] = 0
        attributes[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)

    def close(self):
        os.close(self.fd)

    def _read(self, count, deadline):
        data = b""
        while len(data) < count and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if ready:
                try:
                    data += os.read(self.fd, count - len(data))
                except (BlockingIOError, OSError):
                    time.sleep(0.01)
        return data

    def read_frame(self):
        deadline = time.monotonic() + self.timeout
        data = self._read(1, deadline)
        if not data:
            raise AssertionError("no KW2000 answer")
        header = 1 + (2 if data[0] & 0x80 else 0) + (1 if data[0] & 0x3F == 0 else 0)
        data += self._read(header - 1, deadline)
        length = data[0] & 0x3F or data[header - 1]
        data += self._read(length + 1, deadline)
        if sum(data[:-1]) & 0xFF != data[-1]:
            raise AssertionError("bad KW2000 checksum: " + data.hex(" "))
        return data

    def start_communication(self):
        os.write(self.fd, START_REQUEST)
        answer = self.read_frame()
        assert answer == START_ANSWER, answer.hex(" ")

    def request(self, data):
        """The answer's data bytes."""
        os.write(self.fd, frame(data))
        answer = self.read_frame()
        header = 1 + (2 if answer[0] & 0x80 else 0) + (1 if answer[0] & 0x3F == 0 else 0)
        return answer[header:-1]
