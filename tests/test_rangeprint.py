"""rangeprint: writes the numbers 100 to 200, each followed by one space."""

import subprocess
import tempfile
import unittest

import harness

# Built independently of the program's own loop: 101 three-digit numbers and spaces.
EXPECTED = "".join(f"{number} " for number in range(100, 201)).encode()


class Output(unittest.TestCase):
    """The same 404 bytes, whatever the arguments and standard input."""

    def test_output(self):
        runs = {
            "plain": (b"",),
            "arguments": (b"", "1", "--help", "-n", "300"),
            "input offered": (b"5\n7\n",),
            "input from /dev/null": (subprocess.DEVNULL,),
            "input closed": (harness.CLOSED,),
        }
        for label, given in runs.items():
            with self.subTest(label):
                harness.assert_succeeded(self, harness.run(*given), EXPECTED)

    def test_silent_open_input(self):
        # The input pipe stays open and empty until the program has ended.
        with subprocess.Popen(harness.command(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            self.assertEqual(proc.stdout.read(), EXPECTED)
            self.assertEqual((proc.wait(), proc.stderr.read()), (0, b""))

    def test_regular_file(self):
        with tempfile.TemporaryFile() as output:
            result = harness.run(b"", stdout=output)
            output.seek(0)
            self.assertEqual(output.read(), EXPECTED)
        harness.assert_succeeded(self, result, None)

    def test_one_write(self):
        # The whole output in one write, at the final flush: a write for each number
        # would let a reader that stops early, as `rangeprint | head -c 10` does, end
        # the program by SIGPIPE halfway, now and then.
        self.assertEqual(harness.writes(b""), [EXPECTED])


class WriteFailure(harness.WriteFailureTests):
    written_first = EXPECTED[:200]
