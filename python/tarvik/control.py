"""The client of the emulator's control socket: one JSON object a line each way."""

import itertools
import json
import socket


class ControlError(Exception):
    """A request the emulator refused (the message is its sentence), or a control socket that
    cannot be reached or answered out of turn."""


class ControlClient:
    """One connection to the control socket at `path`. Requests are answered in order; a client
    waits for each answer before the next request, so one client is used by one thread at a time
    (open another for another thread)."""

    # Added to a request's own wait before the answer is given up on.
    ANSWER_MARGIN = 10.0

    def __init__(self, path, timeout=10.0):
        self.path = path
        self.timeout = timeout
        self._ids = itertools.count(1)
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self._socket.settimeout(timeout)
            self._socket.connect(path)
        except OSError as error:
            self._socket.close()
            raise ControlError("cannot connect to the control socket %s: %s" % (path, error)) from None
        self._reader = self._socket.makefile("rb")

    def close(self):
        self._reader.close()
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def request(self, op, wait=0.0, **fields):
        """Sends one request and returns the answer (a dict); raises ControlError with the
        emulator's sentence when the answer is not ok. `wait` is how long the emulator may take
        beyond the ordinary time-out (a wait request's own time)."""
        ident = next(self._ids)
        message = dict(fields, op=op, id=ident)
        try:
            self.send_line(json.dumps(message).encode())
        except ControlError:
            # The emulator may have said why before it closed the connection.
            refusal = self._refusal_left()
            if refusal:
                raise ControlError(refusal) from None
            raise
        answer = self.read_answer(wait)
        if answer.get("id") != ident:
            raise ControlError("the answer %r does not belong to request %d" % (answer, ident))
        if not answer.get("ok"):
            raise ControlError(answer.get("error", "the emulator refused the request"))
        return answer

    def _refusal_left(self):
        try:
            answer = self.read_answer()
        except (ControlError, ValueError):
            return None
        return None if answer.get("ok") else answer.get("error")

    def send_line(self, line):
        """Sends raw bytes as one line (the line end is added)."""
        try:
            self._socket.sendall(line + b"\n")
        except OSError as error:
            raise ControlError("the control socket %s failed: %s" % (self.path, error)) from None

    def read_answer(self, wait=0.0):
        """The next answer line as a dict, whatever it says."""
        self._socket.settimeout(self.timeout + wait + self.ANSWER_MARGIN)
        try:
            line = self._reader.readline()
        except OSError as error:
            raise ControlError("no answer on the control socket %s: %s" % (self.path, error)) from None
        if not line:
            raise ControlError("the emulator closed the control socket %s" % self.path)
        return json.loads(line)

    # The operations, as the emulator names them.

    def status(self):
        answer = self.request("status")
        for key in ("ok", "id"):
            answer.pop(key, None)
        return answer

    def read(self, address, length):
        return bytes.fromhex(self.request("read", address=address, length=length)["data"])

    def write(self, address, data):
        self.request("write", address=address, data=bytes(data).hex())

    def load(self, file, address=None):
        fields = {"file": str(file)}
        if address is not None:
            fields["address"] = address
        return self.request("load", **fields)["bytes"]

    def save(self, file):
        return self.request("save", file=str(file))["bytes"]

    def set_faults(self, faults):
        return self.request("faults", set=list(faults))["faults"]

    def wait(self, what, timeout=10.0, count=None):
        """Waits for "connected", "disconnected" or "requests" (with count); the seconds waited.
        ControlError when the time ran out first."""
        fields = {"for": what, "timeout_ms": int(timeout * 1000)}
        if count is not None:
            fields["count"] = count
        return self.request("wait", wait=timeout, **fields)["waited_ms"] / 1000.0

    def stop(self):
        self.request("stop")
