"""The control socket of a running emulator, with a tool on its line."""

import json
import os
import socket
import stat
import subprocess
import threading
import time

import pytest

import aldl_tool
import tarvik
from kw2000_tester import Kw2000Tester
from tarvik import morlin

ROM, RAM = (0x0000, 0x1FFF), (0x2000, 0x2FFF)


def aldl_link(emulator):
    link = aldl_tool.AldlLink(emulator.port, timeout=5.0)
    link.connect(20.0)
    return link


def test_status_of_a_fresh_session(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    status = emulator.status()
    assert status == {"protocol": "aldl", "running": True, "connected": False, "locked": False, "requests": 0,
                      "answers": 0, "faults": 0, "rom": list(ROM), "ram": list(RAM),
                      "line": "pty:" + emulator.port}


def test_socket_is_private_and_goes_with_the_program(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    mode = os.stat(emulator.socket_path).st_mode
    assert stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600
    emulator.stop()
    assert emulator.returncode == 0
    assert not os.path.exists(emulator.socket_path)
    assert any("control: stop" in line for line in emulator.log)
    assert emulator.log[-1].endswith("DisConnected")


def test_memory_is_the_memory_the_tool_reads_and_writes(tarvik_emulator):
    emulator = tarvik_emulator("aldl", secure=True, seed=0x1234)
    # Written before the tool comes: the tool's first read sees it.
    emulator.write(0x1FFE, b"\xAA\xBB\xCC\xDD")  # across the end of ROM into RAM
    assert emulator.read(0x1FFE, 4) == b"\xAA\xBB\xCC\xDD"
    with aldl_link(emulator) as link:
        emulator.wait_connected(timeout=20)
        assert emulator.status()["locked"] is True
        link.unlock()
        assert emulator.status()["locked"] is False
        assert link.read_memory(0x1FC0)[-2:] == b"\xAA\xBB"
        assert link.read_memory(0x2000)[:2] == b"\xCC\xDD"
        # A write answered ok is seen by the tool's next read.
        emulator.write(0x2010, b"\x5A")
        assert link.read_memory(0x2010)[0] == 0x5A
        # A tool's write answered on the line is seen by the next read.
        link.write_memory(0x2020, 0x77)
        assert emulator.read(0x2020, 1) == b"\x77"
        status = emulator.status()
        # seed, key, three reads and a write
        assert status["connected"] is True
        assert status["requests"] == 6 and status["answers"] == 6, status
    emulator.wait_for_log("control: write 001FFE 4 bytes")
    assert emulator.wait_for_log("control: write 002010 ").endswith("control: write 002010 1 byte")


def test_faults_set_and_cleared_while_the_tool_talks(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    with aldl_link(emulator) as link:
        assert emulator.set_faults(["checksum"]) == ["checksum"]
        with pytest.raises(aldl_tool.AldlError, match="bad checksum"):
            link.read_memory(0x2000)
        assert emulator.status()["faults"] == 1
        assert emulator.set_faults([]) == []
        assert len(link.read_memory(0x2000)) == 64
        assert emulator.status()["faults"] == 1
        # A list with one bad fault changes nothing.
        with pytest.raises(tarvik.ControlError, match=r'nrc:0x23:0x31.*KW2000 services only'):
            emulator.set_faults(["drop", "nrc:0x23:0x31"])
        assert len(link.read_memory(0x2000)) == 64
    emulator.wait_for_log("control: faults checksum")
    emulator.wait_for_log("control: faults cleared")
    emulator.wait_for_log("fault: checksum (answer")


def test_a_kw2000_tester_reads_and_writes_the_same_memory(tarvik_emulator):
    emulator = tarvik_emulator("kw2000")
    assert emulator.status()["protocol"] == "kw2000"
    emulator.write(0x1000, b"\x12\x34")
    tester = Kw2000Tester(emulator.port)
    try:
        tester.start_communication()
        emulator.wait_connected(timeout=20)
        assert tester.request([0x23, 0x00, 0x10, 0x00, 0x02]) == b"\x63\x12\x34"
        assert tester.request([0x3D, 0x00, 0x20, 0x10, 0x02, 0xBE, 0xEF]) == b"\x7D"
        assert emulator.read(0x2010, 2) == b"\xBE\xEF"
        emulator.set_faults(["nrc:0x23:0x22"])
        assert tester.request([0x23, 0x00, 0x10, 0x00, 0x01]) == b"\x7F\x23\x22"
        status = emulator.status()
        assert status["requests"] == 3 and status["faults"] == 1
    finally:
        tester.close()


def test_wait_for_requests_and_its_time_out(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    with pytest.raises(tarvik.ControlError, match=r"Timed out after \d+ ms waiting for a tool to connect"):
        emulator.wait_connected(timeout=0.3)
    assert emulator.wait_disconnected(timeout=5) < 5
    with aldl_link(emulator) as link:
        waiter = emulator.connect()
        result = {}
        thread = threading.Thread(target=lambda: result.update(waited=waiter.wait("requests", 20, count=3)))
        thread.start()
        for _ in range(3):
            link.read_memory(0x2000)
        thread.join(30)
        waiter.close()
        assert "waited" in result and emulator.status()["requests"] >= 3


def test_load_and_save(tarvik_emulator, tmp_path, monkeypatch):
    emulator = tarvik_emulator("aldl")
    # A file name relative to the test's folder, although the program runs in a folder of its own.
    monkeypatch.chdir(tmp_path)
    assert emulator.save("relative.s19") == (tmp_path / "relative.s19").stat().st_size
    records = tmp_path / "in.s19"
    morlin.write(records, {0x0100: b"\x01\x02\x03", 0x2F00: b"\x09" * 16, 0x5000: b"\xEE" * 4})
    assert emulator.load(records) == 19  # the 4 bytes at 5000 lie outside ROM and RAM
    binary = tmp_path / "in.bin"
    binary.write_bytes(b"\x44\x55")
    assert emulator.load(binary, address=0x2100) == 2
    assert emulator.read(0x0100, 3) == b"\x01\x02\x03"
    assert emulator.read(0x2100, 2) == b"\x44\x55"
    saved = tmp_path / "out.s19"
    assert emulator.save(saved) == saved.stat().st_size
    blocks = morlin.read(saved)
    assert list(blocks) == [0] and len(blocks[0]) == 0x3000
    assert blocks[0][0x100:0x103] == b"\x01\x02\x03" and blocks[0][0x2100:0x2102] == b"\x44\x55"
    with pytest.raises(tarvik.ControlError, match="Cannot load .*missing.s19"):
        emulator.load(tmp_path / "missing.s19")
    with pytest.raises(tarvik.ControlError, match="Cannot save"):
        emulator.save(tmp_path / "no-such-folder" / "out.s19")
    emulator.wait_for_log("control: load %s 19 bytes (4 outside ROM and RAM left out)" % records)
    emulator.wait_for_log("control: save %s" % saved)


# Each raw line and a piece of the sentence it gets.
REFUSED = [
    (b"not json", "not valid JSON"),
    (b"[1, 2]", "not a JSON object"),
    (b'{"id": 7}', 'needs "op"'),
    (b'{"op": "reboot"}', '"reboot" is not known'),
    (b'{"op": "read", "address": 8192}', 'needs "length"'),
    (b'{"op": "read", "address": 8192, "length": 0}', '"length" must be an integer from 1 to 65536'),
    (b'{"op": "read", "address": 8192, "length": 65537}', '"length" must be an integer from 1 to 65536'),
    (b'{"op": "read", "address": -1, "length": 1}', '"address" must be an integer'),
    (b'{"op": "read", "address": "0x2000", "length": 1}', '"address" must be an integer'),
    (b'{"op": "read", "address": 8192.5, "length": 1}', '"address" must be an integer'),
    (b'{"op": "read", "address": 12288, "length": 1}', "Address 003000 is in neither ROM nor RAM"),
    (b'{"op": "write", "address": 8192, "data": "abc"}', "pairs of hexadecimal digits"),
    (b'{"op": "write", "address": 8192, "data": "zz"}', "pairs of hexadecimal digits"),
    (b'{"op": "write", "address": 8192, "data": ""}', "at least one byte"),
    (b'{"op": "write", "address": 12286, "data": "01020304"}', "Address 003000 is in neither ROM nor RAM"),
    (b'{"op": "load"}', 'needs "file"'),
    (b'{"op": "save", "file": ""}', 'needs "file"'),
    (b'{"op": "faults", "set": "drop"}', 'needs "set", a list'),
    (b'{"op": "faults", "set": ["explode"]}', 'The fault "explode" was refused'),
    (b'{"op": "wait", "for": "lunch"}', '"connected", "disconnected" or "requests"'),
    (b'{"op": "wait", "for": "requests"}', 'needs "count"'),
    (b'{"op": "wait", "for": "connected", "timeout_ms": 600001}', '"timeout_ms" must be an integer from 0 to 600000'),
]


def test_every_refusal_is_a_sentence_and_the_connection_stays(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    emulator.write(0x2FFE, b"\x11\x22")
    with emulator.connect() as client:
        for line, sentence in REFUSED:
            client.send_line(line)
            answer = client.read_answer()
            assert answer["ok"] is False and sentence in answer["error"], (line, answer)
            assert answer["error"].endswith("."), answer
        # The id comes back with a refusal too.
        client.send_line(b'{"op": "read", "address": 0, "length": 0, "id": "x-1"}')
        assert client.read_answer()["id"] == "x-1"
        # A line over 1 MiB is refused, and the next one is read as usual.
        client.send_line(b'{"op": "status", "pad": "' + b"x" * (1 << 20) + b'"}')
        assert "longer than 1 MiB" in client.read_answer()["error"]
        assert client.status()["running"] is True
    # The refused write across the end of RAM wrote nothing, and logged nothing: the log holds the
    # line of a later write, and not one of it.
    assert emulator.read(0x2FFE, 2) == b"\x11\x22"
    emulator.write(0x2000, b"\x01")
    emulator.wait_for_log("control: write 002000 1 byte")
    assert not any("control: write 002FFE 4 bytes" in line for line in emulator.log)


def test_two_clients_and_a_wait_that_blocks_only_its_own(tarvik_emulator):
    emulator = tarvik_emulator("aldl")
    first, second = emulator.connect(), emulator.connect()
    try:
        # A request line and a wait sent together: the wait holds up only the first client's next answer.
        first.send_line(json.dumps({"op": "wait", "for": "connected", "timeout_ms": 6000, "id": 1}).encode())
        first.send_line(json.dumps({"op": "status", "id": 2}).encode())
        begun = time.monotonic()
        second.write(0x2000, b"\x42")
        assert second.read(0x2000, 1) == b"\x42"
        answered_second = time.monotonic() - begun
        waited = first.read_answer(wait=6)
        answered_first = time.monotonic() - begun
        assert waited["id"] == 1 and waited["ok"] is False and waited["waited_ms"] >= 6000
        assert first.read_answer()["id"] == 2
        assert answered_second < answered_first
    finally:
        first.close()
        second.close()


def test_another_user_is_refused(tarvik_emulator):
    if os.geteuid() != 0:
        pytest.skip("needs root to start a client as another user")
    emulator = tarvik_emulator("aldl")
    # The folder and the socket's mode keep others out first; opened up, the peer check still does.
    os.chmod(emulator.folder, 0o711)
    client = ("import socket, sys\n"
              "s = socket.socket(socket.AF_UNIX)\n"
              "try:\n"
              "    s.connect(sys.argv[1])\n"
              "except PermissionError:\n"
              "    print('permission'); sys.exit(0)\n"
              "try:\n"
              "    s.sendall(b'{\"op\": \"status\"}\\n')\n"
              "except OSError:\n"
              "    pass  # refused and closed before the request went out\n"
              "print(s.makefile().readline().strip())\n")
    run = lambda: subprocess.run(["python3", "-c", client, emulator.socket_path], user="nobody",
                                 capture_output=True, text=True, timeout=60)
    assert run().stdout.strip() == "permission"
    os.chmod(emulator.socket_path, 0o666)
    answer = json.loads(run().stdout)
    assert answer == {"ok": False, "error": "This emulator takes control commands from its own user only."}
    assert emulator.wait_for_log("control: a client of user 65534").endswith("was refused")
    assert emulator.status()["running"] is True


def test_a_tcp_line(tarvik_emulator):
    emulator = tarvik_emulator("aldl", line="tcp")
    host, port = emulator.port
    assert host == "127.0.0.1" and port > 0
    with socket.create_connection(emulator.port, timeout=10) as tool:
        tool.settimeout(10)
        seen = b""
        while aldl_tool.ANNOUNCEMENT not in seen:
            chunk = tool.recv(64)
            assert chunk, "the line closed before the announcement"
            seen += chunk
    assert emulator.status()["line"] == "tcp:0"


def start_program(tarvik_program, folder, socket_path):
    """The emulator with its control socket at socket_path; its exit code when it ends at once."""
    config = folder / "Tarvik.INI"
    config.touch()
    return subprocess.Popen([tarvik_program, "--headless", "--config", str(config), "--line",
                             "pty:" + str(folder / "line"), "--control", str(socket_path)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_what_is_at_the_socket_path(tarvik_program, tmp_path):
    # A file that is not a socket is refused and left as it is.
    plain = tmp_path / "plain"
    plain.write_text("keep me")
    program = start_program(tarvik_program, tmp_path, plain)
    out, err = program.communicate(timeout=60)
    assert program.returncode == 2 and "a file that is not a socket is there" in err
    assert plain.read_text() == "keep me"
    # The socket of an emulator that is gone is replaced.
    stale = tmp_path / "stale"
    left = socket.socket(socket.AF_UNIX)
    left.bind(str(stale))
    left.close()
    program = start_program(tarvik_program, tmp_path, stale)
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                with tarvik.ControlClient(str(stale)) as client:
                    assert client.status()["running"] is True
                    break
            except tarvik.ControlError:
                assert time.monotonic() < deadline and program.poll() is None, program.stderr.read()
                time.sleep(0.05)
        # A live one is not taken over.
        (tmp_path / "second").mkdir()
        second = start_program(tarvik_program, tmp_path / "second", stale)
        out, err = second.communicate(timeout=60)
        assert second.returncode == 2 and "is in use by another program" in err
        with tarvik.ControlClient(str(stale)) as client:
            client.stop()
        assert program.wait(60) == 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def test_the_window_serves_the_socket_too(tarvik_program, tmp_path):
    config = tmp_path / "Tarvik.INI"
    config.write_text("[Control]\r\nSocket=%s\r\n" % (tmp_path / "control"))
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program = subprocess.Popen([tarvik_program, "--config", str(config), "--line", "pty:" + str(tmp_path / "line")],
                               env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 30
        while not (tmp_path / "control").exists():
            if program.poll() is not None:
                out, err = program.communicate()
                if "built without its window" in err:
                    pytest.skip("this emulator has no window")
                pytest.fail("the window ended: " + err)
            assert time.monotonic() < deadline, "no control socket from the window"
            time.sleep(0.05)
        with tarvik.ControlClient(str(tmp_path / "control")) as client:
            status = client.status()
            assert status["running"] is False and status["protocol"] == "aldl"
            with pytest.raises(tarvik.ControlError, match="No session runs"):
                client.set_faults(["drop"])
    finally:
        program.terminate()
        program.wait(60)
