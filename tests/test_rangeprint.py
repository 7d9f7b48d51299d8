"""rangeprint: writes the numbers 100 to 200, each followed by one space."""

import subprocess
import tempfile
import unittest

import harness

# Built independently of the program's own loop: 101 three-digit numbers and spaces.
EXPECTED = "".join(f"{number} " for number in range(100, 201)).encode()


class Output(unittest.TestCase):
    """The same 404 bytes, whatever the arguments and standard input."""

    def test_expected_bytes(self):
        self.assertEqual(len(EXPECTED), 404)
        self.assertTrue(EXPECTED.startswith(b"100 101 ") and EXPECTED.endswith(b"199 200 "))

    def test_output(self):
        runs = {
            "plain": (b"",),
            "arguments": (b"", "1", "--help", "-n", "300"),
            "input offered": (b"5\n7\n",),
            "input from /dev/null": (subprocess.DEVNULL,),
        }
        for label, given in runs.items():
            with self.subTest(label):
                harness.assert_succeeded(self, harness.run(*given), EXPECTED)

    @harness.posix_host("closes a standard descriptor")
    @harness.without_launcher
    def test_closed_input(self):
        harness.assert_succeeded(self, harness.run(harness.CLOSED), EXPECTED)

    def test_silent_open_input(self):
        # The input pipe stays open and empty until the program has ended.
        with harness.spawn() as proc:
            self.assertEqual(harness.Output(proc.stdout).rest(), EXPECTED)
            self.assertEqual(proc.wait(harness.TIMEOUT), 0)
            self.assertEqual(proc.stderr.read(), b"")

    def test_regular_file(self):
        with tempfile.TemporaryFile() as output:
            result = harness.run(b"", stdout=output)
            output.seek(0)
            self.assertEqual(output.read(), EXPECTED)
        harness.assert_succeeded(self, result, None)


class WriteFailure(harness.WriteFailureTests):
    written_first = EXPECTED[:200]
