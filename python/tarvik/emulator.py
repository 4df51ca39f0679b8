"""The emulator program started for a test: a private folder, settings file and control socket."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from tarvik.control import ControlClient, ControlError

PROTOCOLS = ("aldl", "kw2000", "class2")
# "Line Com2 on pty:/x/line (tools open /x/line)", "... (tools connect to 127.0.0.1:40001)"
_SERVED = re.compile(r"Line \S+ on \S+ \(tools (open (?P<path>.+)|connect to (?P<host>[^()]+):(?P<port>\d+))\)$")


def _program(program):
    program = program or os.environ.get("TARVIK")
    if program:
        return _absolute(program) if os.sep in os.fspath(program) else program
    found = shutil.which("tarvik")
    if not found:
        raise ControlError("no tarvik program: set TARVIK, put tarvik on PATH or pass program=")
    return found


def _range_text(value):
    if isinstance(value, str):
        return value
    start, end = value
    return "%X-%X" % (start, end)


def _absolute(path):
    # The program runs in its private folder: a name relative to the test's folder is made whole.
    return os.path.abspath(os.fspath(path))


def _load_text(item):
    if isinstance(item, (tuple, list)):
        path, address = item
        return "%s@%X" % (_absolute(path), address)
    return _absolute(item)


class Emulator:
    """`tarvik --headless` on a fresh virtual line (line="pty") or a TCP line (line="tcp"), with
    a control socket, for the length of a `with` block (or from start() to stop()).

    `.port` is what a tool opens: the path of the virtual line, or ("127.0.0.1", port). `.log` is
    the program's log, a list of lines (time stamps included), kept after the program ended.
    rom and ram are (start, end) inclusive or "START-END" in hexadecimal; load holds S-record
    files and (file, address) pairs of binary images; faults are texts as --fault takes them.
    Time-outs are in seconds."""

    START_TIMEOUT = 20.0
    STOP_TIMEOUT = 20.0

    def __init__(self, protocol="aldl", *, rom=None, ram=None, chr=None, echo=None, secure=False, seed=None,
                 faults=(), load=(), line="pty", program=None):
        if protocol not in PROTOCOLS:
            raise ValueError("protocol must be one of %s, not %r" % (", ".join(PROTOCOLS), protocol))
        if line not in ("pty", "tcp"):
            raise ValueError("line must be 'pty' or 'tcp', not %r" % (line,))
        self.protocol = protocol
        self.program = _program(program)
        self.folder = tempfile.mkdtemp(prefix="tarvik-")
        self.settings = os.path.join(self.folder, "Tarvik.INI")
        self.socket_path = os.path.join(self.folder, "control")
        self.line = line
        self.port = None
        self.log = []
        self.returncode = None
        self._log_lock = threading.Lock()
        self._log_grew = threading.Condition(self._log_lock)
        self._process = None
        self._reader = None
        self._control = None
        with open(self.settings, "w"):
            pass
        arguments = [self.program, "--headless", "--protocol", protocol, "--config", self.settings,
                     "--control", self.socket_path]
        arguments += ["--line", "pty:" + os.path.join(self.folder, "line") if line == "pty" else "tcp:0"]
        if rom is not None:
            arguments += ["--rom", _range_text(rom)]
        if ram is not None:
            arguments += ["--ram", _range_text(ram)]
        if chr is not None:
            arguments += ["--chr", _absolute(chr)]
        if echo is not None:
            arguments += ["--echo", echo]
        if secure:
            arguments.append("--secure")
        if seed is not None:
            arguments += ["--seed", str(seed)]
        for fault in faults:
            arguments += ["--fault", fault]
        for item in load:
            arguments += ["--load", _load_text(item)]
        self.arguments = arguments

    # Running the program.

    def start(self):
        """Starts the program and returns once its line is served and its control socket answers."""
        self._process = subprocess.Popen(self.arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, cwd=self.folder)
        self._reader = threading.Thread(target=self._read_log, name="tarvik log", daemon=True)
        self._reader.start()
        deadline = time.monotonic() + self.START_TIMEOUT
        try:
            self.port = self._wait_for_line(deadline)
            self._control = self._connect(deadline)
        except BaseException:
            self.stop()
            raise
        return self

    def _read_log(self):
        for raw in self._process.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self._log_lock:
                self.log.append(text)
                self._log_grew.notify_all()
        with self._log_lock:
            self._log_grew.notify_all()

    def _wait_for_line(self, deadline):
        with self._log_lock:
            seen = 0
            while True:
                for text in self.log[seen:]:
                    found = _SERVED.search(text)
                    if found and found.group("path"):
                        return found.group("path")
                    if found:
                        return (found.group("host"), int(found.group("port")))
                seen = len(self.log)
                if self._process.poll() is not None and not self._reader.is_alive():
                    raise ControlError("tarvik ended (exit %d) before it served its line:\n%s"
                                       % (self._process.returncode, "\n".join(self.log)))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ControlError("tarvik did not serve its line within %g s:\n%s"
                                       % (self.START_TIMEOUT, "\n".join(self.log)))
                self._log_grew.wait(min(left, 0.1))

    def _connect(self, deadline):
        while True:
            try:
                client = ControlClient(self.socket_path)
                client.status()
                return client
            except ControlError:
                if self._process.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    def stop(self):
        """Ends the session and the program (a stop request, SIGTERM when that is not answered, and
        SIGKILL as the last resort); the log stays. Nothing happens when it has ended already."""
        if self._process is None:
            return
        asked = False
        if self._process.poll() is None and self._control is not None:
            try:
                self._control.stop()
                asked = True
            except ControlError:
                pass
        if not asked and self._process.poll() is None:
            self._process.terminate()
        try:
            self._process.wait(self.STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self.returncode = self._process.returncode
        if self._control is not None:
            self._control.close()
            self._control = None
        self._reader.join(self.STOP_TIMEOUT)
        self._process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    @property
    def running(self):
        return self._process is not None and self._process.poll() is None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()

    def wait_for_log(self, text, timeout=10.0):
        """The first log line that holds text, waiting for it at most timeout seconds: the log
        reaches the test a moment after the answer that caused it. ControlError when none came."""
        deadline = time.monotonic() + timeout
        with self._log_lock:
            while True:
                for line in self.log:
                    if text in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self._reader is not None and not self._reader.is_alive()):
                    raise ControlError("no log line with %r within %g s" % (text, timeout))
                self._log_grew.wait(min(left, 0.1))

    def log_text(self):
        with self._log_lock:
            return "\n".join(self.log)

    def connect(self):
        """Another client of the control socket, for another thread or to test several at once."""
        return ControlClient(self.socket_path)

    # The control socket's operations.

    def _client(self):
        if self._control is None:
            raise ControlError("the emulator is not running")
        return self._control

    def status(self):
        return self._client().status()

    def read(self, address, length):
        return self._client().read(address, length)

    def write(self, address, data):
        self._client().write(address, data)

    def load(self, file, address=None):
        """Writes an S-record file (or a binary image at address) into ROM and RAM; the bytes that
        went in."""
        return self._client().load(_absolute(file), address)

    def save(self, file):
        """Saves ROM and RAM as one S-record file, as --save does; the size of the file."""
        return self._client().save(_absolute(file))

    def set_faults(self, faults):
        return self._client().set_faults(faults)

    def wait_connected(self, timeout=10.0):
        return self._client().wait("connected", timeout)

    def wait_disconnected(self, timeout=10.0):
        return self._client().wait("disconnected", timeout)

    def wait_requests(self, count, timeout=10.0):
        return self._client().wait("requests", timeout, count=count)
