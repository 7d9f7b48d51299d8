#!/usr/bin/env python3
"""Black-box test harness: runs a test module against one built program.

    harness.py [--launcher WORD]... [--system NAME] [--library NAME] PROGRAM MODULE [TEST]...

PROGRAM is started directly, or through the launcher command, one --launcher a word
(Wine for a Windows executable, qemu for another architecture). --system names the
system the program is built for, --library the C++ standard library it is built with
(libstdc++, libc++ or msvc); they default to the host's system and libstdc++. A TEST
names one class of the module, or one test as CLASS.test_name; all run by default. Test
modules import this module for `run`, `command`, `writes` and the shared fault tests.
Only the standard library is used, and it runs on Linux and on Windows. No run of the
program has a time limit of its own (see tests/CMakeLists.txt).
"""

import argparse
import importlib
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import typing
import unittest

PROGRAM = ""
LAUNCHER: list[str] = []
SYSTEM = platform.system()  # the system the program is built for
LIBRARY = "libstdc++"  # the C++ standard library it is built with

# The host that runs the tests, which is not always the system the program is built for.
HOST_WINDOWS = os.name == "nt"

# Standard-stream settings for `run`, beside bytes for standard input.
CLOSED = "closed"  # the descriptor is not open in the program at all
PIPE = subprocess.PIPE


def name() -> str:
    """The program's name, as it signs its messages."""
    return os.path.splitext(os.path.basename(PROGRAM))[0]


def target_windows() -> bool:
    return SYSTEM == "Windows"


def target_wasi() -> bool:
    """A WebAssembly program for WASI, which has no signals: a write to a pipe without a
    reader fails with EPIPE, as any other write failure does."""
    return SYSTEM == "WASI"


def line_end() -> bytes:
    """The line end of the program's text streams on its platform."""
    return b"\r\n" if target_windows() else b"\n"


def lacking(message: str) -> typing.NoReturn:
    """Skips a test that lacks something on this machine, saying what; in CI (CI set in
    the environment) fails it instead, so that no check can drop out of a CI run
    unseen."""
    if os.environ.get("CI"):
        raise AssertionError(message)
    raise unittest.SkipTest(message)


def tool(name: str, purpose: str) -> str:
    """The path of a program that a test needs; see `lacking` for one that is missing."""
    path = shutil.which(name)
    if path is None:
        lacking(f"{name} is needed {purpose}, and it is not on the PATH")
    return path


def command(*args: str) -> list[str]:
    return [*LAUNCHER, PROGRAM, *args]


def run(stdin=b"", *args: str, stdout=PIPE, file_size=None) -> subprocess.CompletedProcess:
    """Runs the program to its end and returns its status and captured streams.

    `stdin` is the input bytes, CLOSED, or anything subprocess takes (a file, DEVNULL);
    `stdout` is PIPE (captured), CLOSED, or a file; `file_size`, a file-size limit in
    bytes. A run that closes a descriptor or limits the file size needs a POSIX host,
    and closes no descriptor under a launcher, which runs first and would take the
    lowest free descriptor for a file of its own (Wine opens its working folder there);
    the test is skipped where it cannot run. Under Wine, which may fail to start the
    program (see tests/CMakeLists.txt), a run that ends as such a start does, with
    status 1 and nothing written (the programs never fail without a message), is made
    again, twice at the most.
    """
    closed = [fd for fd, setting in ((0, stdin), (1, stdout)) if setting == CLOSED]
    if (closed or file_size) and HOST_WINDOWS:
        raise unittest.SkipTest("needs a POSIX host to close a descriptor or limit a size")
    if closed and LAUNCHER:
        raise unittest.SkipTest("a launcher would reuse the closed descriptor")
    given = stdin if isinstance(stdin, bytes) else None
    if given is not None:
        stdin = None  # subprocess makes the pipe for `input`
    # A descriptor to close is opened on /dev/null, then closed in the program by `setup`.
    stdin, stdout = [subprocess.DEVNULL if setting == CLOSED else setting
                     for setting in (stdin, stdout)]

    def setup():
        for fd in closed:
            os.close(fd)
        if file_size is not None:
            import resource  # POSIX only: imported here, so that the harness loads on Windows

            # SIGXFSZ ignored: a write beyond the limit fails with EFBIG instead.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

    posix_setup = setup if closed or file_size else None
    for _ in range(3 if target_windows() and LAUNCHER else 1):
        result = subprocess.run(command(*args), input=given, stdin=stdin, stdout=stdout,
                                stderr=PIPE, preexec_fn=posix_setup, check=False)
        if (result.returncode, result.stdout or b"", result.stderr) != (1, b"", b""):
            break
    return result


def writes(stdin: bytes) -> list[bytes]:
    """The program's writes to its standard output, one system call each, as strace
    sees them in a complete run: how the program buffers and flushes, which no reader
    of a pipe sees for certain, as the writes may come faster than it reads.

    On Linux, natively only: under a launcher, strace would see the launcher's writes,
    and Wine and Node write what the program asks for in their own steps."""
    if LAUNCHER or HOST_WINDOWS:
        raise unittest.SkipTest("strace counts the writes of a native Linux program only")
    strace = tool("strace", "to count the program's writes")
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "writes")
        # LeakSanitizer stops the threads at the end with ptrace, which strace holds.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {**os.environ, "ASAN_OPTIONS": f"{asan}:detect_leaks=0".lstrip(":")}
        subprocess.run([strace, "--follow-forks", "--quiet=all", "-e", "trace=write,writev",
                        "-e", "signal=none", "-xx", "--string-limit=65536",
                        f"--output={log}", *command()], input=stdin, env=env,
                       capture_output=True, check=True)
        with open(log, encoding="ascii") as file:
            # Each system call on standard output, its bytes in hex, such as
            # 123 write(1, "\x55\x6e", 2) = 2
            calls = re.findall(r"^\d+\s+writev?\(1, (.*)\)\s+= \d+$", file.read(), re.MULTILINE)
    return [b"".join(bytes.fromhex(text.replace("\\x", ""))
                     for text in re.findall(r'"((?:\\x[0-9a-f]{2})*)"', call))
            for call in calls]


def assert_succeeded(test: unittest.TestCase, result, stdout: bytes | None):
    """A complete run: `stdout` written (None where it went to a file), exit status 0
    and nothing on standard error. One comparison, so that a failure shows all three."""
    test.assertEqual((result.stdout, result.returncode, result.stderr), (stdout, 0, b""))


class WriteFailureTests(unittest.TestCase):
    """A program whose output cannot be written says so once and exits with 1.

    A subclass sets `stdin` to the input of a complete, otherwise successful run, and
    `written_first` to a start of its output after which a write can fail alone.
    """

    stdin = b""
    written_first = b""

    def assert_write_error(self, result):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, name().encode() + b": write error" + line_end())

    @unittest.skipIf(HOST_WINDOWS, "needs a POSIX host: writes to /dev/full")
    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.assert_write_error(run(self.stdin, stdout=full))

    def test_closed_output(self):
        self.assert_write_error(run(self.stdin, stdout=CLOSED))

    def test_file_size_limit(self):
        # The output file takes exactly `written_first`; only what follows is lost.
        with tempfile.TemporaryFile() as output:
            result = run(self.stdin, stdout=output, file_size=len(self.written_first))
            output.seek(0)
            self.assertEqual(output.read(), self.written_first)
        self.assert_write_error(result)

    def test_pipe_closed_by_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as output:
            result = run(self.stdin, stdout=output)
        if target_windows() or target_wasi():
            self.assert_write_error(result)
        else:  # the platform's default: the writer ends by SIGPIPE
            self.assertEqual(result.returncode, -signal.SIGPIPE)
            self.assertEqual(result.stderr, b"")


def main():
    global PROGRAM, LAUNCHER, SYSTEM, LIBRARY
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word of the command that starts the program")
    parser.add_argument("--system", default=SYSTEM, help="the program's system")
    parser.add_argument("--library", default=LIBRARY,
                        choices=["libstdc++", "libc++", "msvc"],
                        help="the C++ standard library the program is built with")
    parser.add_argument("program", help="the executable")
    parser.add_argument("module", help="test module in this folder")
    parser.add_argument("tests", nargs="*",
                        help="only these of its tests: a class, or class.test_method")
    options = parser.parse_args()
    LAUNCHER, SYSTEM, LIBRARY = options.launcher, options.system, options.library

    PROGRAM = os.path.abspath(options.program)
    # The test modules `import harness`: let them share this instance.
    sys.modules["harness"] = sys.modules[__name__]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    unittest.main(module=importlib.import_module(options.module),
                  argv=[sys.argv[0], *options.tests], verbosity=2)


if __name__ == "__main__":
    main()
