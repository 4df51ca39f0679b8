#!/usr/bin/env python3
"""A small ALDL tool: connects to an engine controller (or the emulator) on a serial line, reads
and writes its memory and unlocks secure access. Standard library only; copy it and grow it.

    aldl_tool.py LINE [options] COMMAND...

LINE is the serial device, or the link of the emulator's virtual line
(tarvik --headless --line pty:/tmp/tarvik-line). Commands run in order in one session:

    seed                 print the seed (0000 while secure access is off)
    unlock               ask for the seed and send its key; fails when the key is refused
    read ADDRESS         print the 64 bytes from ADDRESS
    write ADDRESS VALUE  write one byte
    key SEED             print the key for SEED (no line needed; use - for LINE)

Addresses, values and seeds are decimal, or hexadecimal with 0x.

The exchange: every frame is identifier 0xF4, length byte 0x55 + number of data bytes, the data,
and a checksum that makes all bytes of the frame sum to 0. Until a tool answers, the controller
announces itself with F0 56 F4 C6 about every 500 ms; the tool answers F4 56 08 AE and the
controller sends the same frame back: connected. Requests (data) and answers:

    02 aH aL       read    -> 02 and 64 bytes
    11 aH aL v     write   -> 11 00
    0D 01          seed    -> 0D 01 sH sL
    0D 02 kH kL    key     -> 0D 02 AA accepted, 0D 02 CC refused

Key rule: key = rotl16(seed, 3) XOR 0xA5C3.
"""

import argparse
import fcntl
import os
import select
import struct
import sys
import termios
import time

DEVICE_ID = 0xF4
ANNOUNCEMENT = bytes([0xF0, 0x56, DEVICE_ID, 0xC6])
LENGTH_BASE = 0x55
MAX_DATA = 85


class AldlError(Exception):
    """A line that cannot be opened, a frame that does not come, an answer that is not right."""


def key_for(seed):
    """The key that unlocks secure access for a 16-bit seed."""
    seed &= 0xFFFF
    rotated = ((seed << 3) | (seed >> 13)) & 0xFFFF
    return rotated ^ 0xA5C3


def frame(data):
    """An ALDL frame around the data: identifier, length byte, data, checksum."""
    if len(data) > MAX_DATA:
        raise ValueError("at most %d data bytes a frame" % MAX_DATA)
    body = bytes([DEVICE_ID, LENGTH_BASE + len(data)]) + bytes(data)
    return body + bytes([(-sum(body)) & 0xFF])


def set_speed(fd, baud):
    """Sets any baud rate, 8192 included, through the kernel's termios2 (BOTHER). Standard rates go
    through termios alone; an odd rate needs this. On a virtual line the rate does not matter."""
    tcgets2, tcsets2, bother, cbaud = 0x802C542A, 0x402C542B, 0o010000, 0o010017
    layout = "4I B 19B 2I"  # c_iflag c_oflag c_cflag c_lflag, c_line, c_cc[19], c_ispeed c_ospeed
    try:
        raw = fcntl.ioctl(fd, tcgets2, bytes(struct.calcsize(layout)))
        fields = list(struct.unpack(layout, raw))
        fields[2] = (fields[2] & ~cbaud) | bother
        fields[-2] = fields[-1] = baud
        fcntl.ioctl(fd, tcsets2, struct.pack(layout, *fields))
    except OSError as error:
        raise AldlError("cannot set %d baud: %s" % (baud, error))


class AldlLink:
    """The tool's end of an ALDL line."""

    def __init__(self, path, baud=8192, own_echo=False, timeout=5.0, appear_timeout=0.0):
        self.timeout = timeout
        # A real single-wire line returns every byte the tool writes; drop that echo.
        self.own_echo = own_echo
        # A virtual line's link appears only once the emulator has started: wait for it a while.
        deadline = time.monotonic() + appear_timeout
        while True:
            try:
                self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                break
            except FileNotFoundError as error:
                if time.monotonic() >= deadline:
                    raise AldlError("%s: %s" % (path, error.strerror))
                time.sleep(0.05)
            except OSError as error:
                raise AldlError("%s: %s" % (path, error.strerror))
        # Raw: no line editing, no translation of bytes, eight data bits, no parity, one stop bit.
        try:
            attributes = termios.tcgetattr(self.fd)
        except termios.error:
            os.close(self.fd)
            raise AldlError("%s: not a terminal (name a serial device or the emulator's virtual-line link)"
                            % path)
        attributes[0] = 0  # iflag
        attributes[1] = 0  # oflag
        attributes[2] = termios.CS8 | termios.CREAD | termios.CLOCAL  # cflag
        attributes[3] = 0  # lflag
        attributes[6][termios.VMIN] = 0
        attributes[6][termios.VTIME] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)
        set_speed(self.fd, baud)
        termios.tcflush(self.fd, termios.TCIOFLUSH)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def read(self, count, deadline):
        """Up to count bytes, waiting until the deadline (a time.monotonic() value) at most."""
        data = b""
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, count - len(data))
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""  # the far end closed its side for a moment (EIO on a pseudo-terminal)
            if not chunk:
                time.sleep(0.01)
                continue
            data += chunk
        return data

    def write(self, data):
        done = 0
        deadline = time.monotonic() + self.timeout
        while done < len(data):
            try:
                done += os.write(self.fd, data[done:])
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise AldlError("the line takes no more bytes")
                select.select([], [self.fd], [], 0.05)
        if self.own_echo:
            self.read(len(data), time.monotonic() + self.timeout)

    def read_until(self, pattern, deadline):
        seen = b""
        while time.monotonic() < deadline:
            seen += self.read(1, deadline)
            if seen.endswith(pattern):
                return True
        return False

    def read_frame(self):
        """The data of the next frame; raises AldlError when none comes in time or it is damaged."""
        deadline = time.monotonic() + self.timeout
        header = self.read(2, deadline)
        if len(header) < 2 or header[1] < LENGTH_BASE:
            raise AldlError("no answer")
        rest = self.read(header[1] - LENGTH_BASE + 1, deadline)
        whole = header + rest
        if len(rest) < header[1] - LENGTH_BASE + 1:
            raise AldlError("answer cut off: " + whole.hex(" "))
        if sum(whole) & 0xFF:
            raise AldlError("bad checksum: " + whole.hex(" "))
        return whole[2:-1]

    def connect(self, limit=10.0):
        """Waits for the announcement, answers it and waits for the same frame back."""
        answer = frame([0x08])
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if not self.read_until(ANNOUNCEMENT, deadline):
                break
            self.write(answer)
            # More announcements may come before the answer.
            if self.read_until(answer, min(deadline, time.monotonic() + 3.0)):
                return
        raise AldlError("no controller answered within %g s" % limit)

    def request(self, data):
        self.write(frame(data))
        answer = self.read_frame()
        if not self.own_echo and answer == bytes(data):
            # A line that returns the tool's own bytes hands the request back before the answer.
            raise AldlError("the line returned the request itself: on a real line, or the emulator's "
                            "--echo both, add --own-echo")
        return answer

    def read_memory(self, address):
        answer = self.request([0x02, (address >> 8) & 0xFF, address & 0xFF])
        if len(answer) != 65 or answer[0] != 0x02:
            raise AldlError("unexpected read answer: " + answer.hex(" "))
        return answer[1:]

    def write_memory(self, address, value):
        answer = self.request([0x11, (address >> 8) & 0xFF, address & 0xFF, value & 0xFF])
        if answer != bytes([0x11, 0x00]):
            raise AldlError("unexpected write answer: " + answer.hex(" "))

    def seed(self):
        answer = self.request([0x0D, 0x01])
        if len(answer) != 4 or answer[:2] != bytes([0x0D, 0x01]):
            raise AldlError("unexpected seed answer: " + answer.hex(" "))
        return answer[2] << 8 | answer[3]

    def unlock(self):
        """Unlocks secure access; returns (seed, key)."""
        seed = self.seed()
        key = key_for(seed)
        answer = self.request([0x0D, 0x02, key >> 8, key & 0xFF])
        if answer != bytes([0x0D, 0x02, 0xAA]):
            raise AldlError("key %04X for seed %04X refused (%s)" % (key, seed, answer.hex(" ")))
        return seed, key


def number(text, limit):
    try:
        value = int(text, 0)
    except ValueError:
        raise ValueError("'%s' is not a number" % text)
    if not 0 <= value <= limit:
        raise ValueError("%s is out of range 0 to %d" % (text, limit))
    return value


ARGUMENTS = {"seed": (), "unlock": (), "read": (0xFFFF,), "write": (0xFFFF, 0xFF)}


def parse(words):
    """The commands with their numbers, checked before the line is opened: [(name, [numbers])]."""
    words = list(words)
    commands = []
    while words:
        name = words.pop(0)
        if name not in ARGUMENTS:
            raise ValueError("unknown command '%s'" % name)
        limits = ARGUMENTS[name]
        if len(words) < len(limits):
            raise ValueError("%s needs %d argument(s)" % (name, len(limits)))
        commands.append((name, [number(words.pop(0), limit) for limit in limits]))
    return commands


def run(link, commands):
    for name, values in commands:
        if name == "read":
            address = values[0]
            data = link.read_memory(address)
            for row in range(0, len(data), 16):
                print("%04X: %s" % (address + row, data[row:row + 16].hex(" ").upper()))
        elif name == "write":
            address, value = values
            link.write_memory(address, value)
            print("wrote %02X at %04X" % (value, address))
        elif name == "seed":
            print("seed %04X" % link.seed())
        elif name == "unlock":
            seed, key = link.unlock()
            print("unlocked: seed %04X, key %04X" % (seed, key))
        sys.stdout.flush()


def main(argv):
    parser = argparse.ArgumentParser(
        description="Talk ALDL to an engine controller or the emulator.",
        epilog="commands: seed | unlock | read ADDRESS | write ADDRESS VALUE | key SEED")
    parser.add_argument("line", help="serial device or virtual-line link (- for none)")
    parser.add_argument("commands", nargs="+", help="commands, run in order")
    parser.add_argument("--baud", type=int, default=8192, help="line speed (default 8192)")
    parser.add_argument("--own-echo", action="store_true",
                        help="the line returns the tool's own bytes (a real line, or --echo both)")
    parser.add_argument("--timeout", type=float, default=5.0,
                        help="seconds to wait for an answer (default 5)")
    parser.add_argument("--connect-timeout", type=float, default=10.0,
                        help="seconds to wait for the line to appear and for the controller's "
                             "announcement (default 10)")
    options = parser.parse_args(argv)
    try:
        if options.commands[0] == "key":
            if len(options.commands) != 2:
                raise ValueError("key takes one seed")
            print("%04X" % key_for(number(options.commands[1], 0xFFFF)))
            return 0
        commands = parse(options.commands)
        with AldlLink(options.line, options.baud, options.own_echo, options.timeout,
                      options.connect_timeout) as link:
            link.connect(options.connect_timeout)
            run(link, commands)
    except ValueError as error:
        print("aldl_tool: %s" % error, file=sys.stderr)
        return 2
    except AldlError as error:
        print("aldl_tool: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
