#!/usr/bin/env python3
"""Black-box test harness: runs a test module against one built program.

    harness.py [--launcher CMD] PROGRAM MODULE   run the tests in tests/MODULE.py
    harness.py --launcher CMD wine-start        warm up a Wine prefix, keep its server
    harness.py --launcher CMD wine-stop         stop that server

PROGRAM is started directly, or through the launcher command (Wine, for a Windows
executable). Test modules import this module for `run`, `spawn` and the shared
fault tests; only the standard library is used.
"""

import argparse
import functools
import importlib
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

PROGRAM = ""
LAUNCHER: list[str] = []

# Standard-stream settings for `run`, beside bytes for standard input.
CLOSED = "closed"  # the descriptor is not open in the program at all
PIPE = subprocess.PIPE

# Long enough for a cold Wine start; only reached when a program hangs.
TIMEOUT = 60


def name() -> str:
    """The program's name, as it signs its messages."""
    return os.path.splitext(os.path.basename(PROGRAM))[0]


def is_windows() -> bool:
    return PROGRAM.lower().endswith(".exe")


def line_end() -> bytes:
    """The line end of the program's text streams on its platform."""
    return b"\r\n" if is_windows() else b"\n"


def skip_when(condition, reason: str):
    """Skips a test, with the reason, when `condition()` holds for this run."""

    def decorate(test):
        @functools.wraps(test)
        def checked(self, *args):
            if condition():
                self.skipTest(reason)
            return test(self, *args)

        return checked

    return decorate


def posix_only(reason: str):
    """Skips a test when the program under test is a Windows one."""
    return skip_when(is_windows, reason)


# Skips a test that closes one of the program's descriptors when a launcher starts the
# program: the launcher runs first and takes the lowest free descriptor for a file of
# its own (Wine, for one, opens its working folder there).
without_launcher = skip_when(lambda: bool(LAUNCHER),
                             "a launcher would reuse the closed descriptor")


def inspect_executable(tool: str, *options: str) -> str:
    """What a binary-inspection tool prints about the program's executable."""
    path = shutil.which(tool)
    if path is None:
        raise AssertionError(f"{tool} is needed to read the executable")
    return subprocess.run([path, *options, PROGRAM], check=True,
                          capture_output=True, text=True).stdout


def command(*args: str) -> list[str]:
    return [*LAUNCHER, PROGRAM, *args]


def _stream(setting, fd: int, close: list[int]):
    """Maps a `run` stream setting to what subprocess takes."""
    if setting == CLOSED:
        close.append(fd)
        return subprocess.DEVNULL
    return setting


def _closing(fds: list[int]):
    if not fds:
        return None

    def close():
        for fd in fds:
            os.close(fd)

    return close


def run(stdin=b"", *args: str, stdout=PIPE) -> subprocess.CompletedProcess:
    """Runs the program to its end and returns its status and captured streams.

    `stdin` is the input bytes, CLOSED, or anything subprocess takes (a file, DEVNULL);
    `stdout` is PIPE (captured), CLOSED, or a file.
    """
    close: list[int] = []
    given = stdin if isinstance(stdin, bytes) else None
    stdin = PIPE if given is not None else _stream(stdin, 0, close)
    stdout = _stream(stdout, 1, close)
    with subprocess.Popen(command(*args), stdin=stdin, stdout=stdout,
                          stderr=PIPE, preexec_fn=_closing(close)) as proc:
        out, err = proc.communicate(given, timeout=TIMEOUT)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def spawn(**streams) -> subprocess.Popen:
    """Starts the program with pipes on all three streams (or as given) and no timeout."""
    options = dict(stdin=PIPE, stdout=PIPE, stderr=PIPE)
    options.update(streams)
    return subprocess.Popen(command(), **options)


def read_exactly(fd: int, size: int) -> bytes:
    """Reads `size` bytes from `fd`, failing if they do not come within the timeout."""
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while len(data) < size:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f"timed out after {data!r}, waiting for {size} bytes")
        try:
            chunk = os.read(fd, size - len(data))
        except OSError:  # a pseudo-terminal whose other side has closed
            chunk = b""
        if not chunk:
            raise AssertionError(f"end of output after {data!r}, expected {size} bytes")
        data += chunk
    return data


def read_to_end(fd: int) -> bytes:
    """Reads `fd` until its writers have closed it (EIO, on a pseudo-terminal)."""
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while True:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f"timed out after {data!r}, waiting for the end")
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk


def assert_succeeded(test: unittest.TestCase, result, stdout: bytes | None):
    """A complete run: `stdout` written (None where it went to a file), exit status 0
    and nothing on standard error. One comparison, so that a failure shows all three."""
    test.assertEqual((result.stdout, result.returncode, result.stderr), (stdout, 0, b""))


class WriteFailureTests(unittest.TestCase):
    """A program whose output cannot be written says so once and exits with 1.

    A subclass sets `stdin` to the input of a complete, otherwise successful run.
    """

    stdin = b""

    def assert_write_error(self, result):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, name().encode() + b": write error" + line_end())

    @posix_only("needs /dev/full, a POSIX device")
    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(run(self.stdin, stdout=full))

    @without_launcher
    def test_closed_output(self):
        self.assert_write_error(run(self.stdin, stdout=CLOSED))

    def test_pipe_closed_by_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as output:
            result = run(self.stdin, stdout=output)
        if is_windows():
            self.assert_write_error(result)
        else:  # the platform's default: the writer ends by SIGPIPE
            self.assertEqual(result.returncode, -signal.SIGPIPE)
            self.assertEqual(result.stderr, b"")


def wine(action: str) -> int:
    """Warms up a Wine prefix and keeps its server running, or stops the server.

    The first start in a new prefix builds it and leaves helper processes holding the
    streams it was given, so it runs with them all on /dev/null; with the server kept
    alive, later starts neither wait for nor inherit those helpers.
    """
    server = shutil.which("wineserver") or "wineserver"
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    if action == "wine-stop":
        subprocess.run([server, "-k"], **quiet, check=False)  # fine if none is running
        return 0
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    subprocess.run([server, "-p"], **quiet, check=True)
    subprocess.run([*LAUNCHER, "wineboot", "--init"], **quiet, check=True)
    return 0


def main() -> int:
    global PROGRAM, LAUNCHER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", default="", help="command that starts the program")
    parser.add_argument("program", help="the executable, or wine-start / wine-stop")
    parser.add_argument("module", nargs="?", help="test module in this folder")
    options = parser.parse_args()
    LAUNCHER = shlex.split(options.launcher)
    if options.program in ("wine-start", "wine-stop"):
        return wine(options.program)

    PROGRAM = os.path.abspath(options.program)
    # The test modules `import harness`: let them share this instance.
    sys.modules["harness"] = sys.modules[__name__]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    module = importlib.import_module(options.module)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
