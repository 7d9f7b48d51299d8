"""sumgauge: asks for two numbers, adds them in single precision, gives one verdict."""

import locale
import os
import random
import subprocess
import tempfile
import unittest
from decimal import Context, Decimal
from fractions import Fraction
from unittest import mock

import harness

# The program's texts, written here once for every test that expects them: the two
# prompts and the three verdicts.
PROMPT_1, PROMPT_2 = b"Unesite broj 1:", b"Unesite broj 2:"
PROMPTS = PROMPT_1 + PROMPT_2
BIG, SMALL, JUST_RIGHT = b"Veliki broj!", b"Mali broj!", b"Taman"


def assert_verdicts(test: unittest.TestCase, cases):
    """Each case's input, given in a run of its own, gets both prompts and its verdict."""
    for given, verdict in cases:
        with test.subTest(given=given[:40]):
            harness.assert_succeeded(test, harness.run(given), PROMPTS + verdict)


class Dialogue(unittest.TestCase):
    """Whole runs: input bytes to the exact output bytes."""

    CASES = [
        (b"45\n30\n", JUST_RIGHT),
        (b"60\n40.5\n", BIG),
        (b"3\n4\n", SMALL),
        (b"-50\n20\n", SMALL),
        (b"0.1\n0.2\n", SMALL),
        # The thresholds themselves are neither big nor small.
        (b"100\n0\n", JUST_RIGHT),
        (b"10\n0\n", JUST_RIGHT),
        (b"100.00001\n0\n", BIG),
        (b"9.999999\n0\n", SMALL),
        # Each number is read as the nearest float: both are 50 and 5, so the sums are
        # exactly 100 and 10, where wider arithmetic would cross the thresholds.
        (b"50.000001\n50\n", JUST_RIGHT),
        (b"4.9999999\n5\n", JUST_RIGHT),
        # Only single rounding to binary32, of each number read and of their sum, gives
        # the next four verdicts (the float steps are 2**-20 below 10, 2**-17 above 100).
        # Just beyond the midpoint between 10 and the float below it, 10 - 2**-20, by
        # less than half a double step: read as a double, it lands on the midpoint, and
        # narrowing that ties back to 10.
        (b"9.9999995231628417968\n0\n", SMALL),
        # Two floats whose exact sum is that midpoint: rounded to a float, the sum ties
        # to 10; compared as a double (or in x87's 80 bits), it lies below 10.
        (b"5\n4.999999523162841796875\n", JUST_RIGHT),
        # The same above 100, where the float after 100 is 100 + 2**-17.
        (b"100.00000381469726563\n0\n", BIG),
        (b"50\n50.000003814697265625\n", JUST_RIGHT),
        # The sum overflows to an infinity of its sign.
        (b"3e38\n3e38\n", BIG),
        (b"-3e38\n-3e38\n", SMALL),
        # Layout of the input does not matter; what follows the second number is unread.
        (b"45 30\n", JUST_RIGHT),
        (b"  \n\n\t45\n\n 30", JUST_RIGHT),
        (b"45\n30 and then some more text\n99\n", JUST_RIGHT),
        (b"1e2\n.5e1\n", BIG),
    ]

    def test_table(self):
        assert_verdicts(self, self.CASES)

    def test_arguments_are_ignored(self):
        result = harness.run(b"60\n40.5\n", "3", "--help", "4")
        harness.assert_succeeded(self, result, PROMPTS + BIG)


def to_float(value: Fraction) -> Fraction | None:
    """Rounds an exact value to the nearest binary32 value, ties to even; None beyond
    the binary32 range (an infinity)."""
    if value == 0:
        return Fraction(0)
    magnitude = abs(value)
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** exponent > magnitude:
        exponent -= 1
    quantum = Fraction(2) ** (max(exponent, -126) - 23)
    rounded = round(magnitude / quantum) * quantum  # round() on a Fraction: half to even
    if rounded >= Fraction(2) ** 128:
        return None
    return rounded if value > 0 else -rounded


def expected_verdict(first: str, second: str) -> bytes:
    """The verdict on the single-precision sum of two decimal texts, computed exactly."""
    total = to_float(to_float(Fraction(first)) + to_float(Fraction(second)))
    if total is None or total > 100:  # only a positive sum can overflow here
        return BIG
    return SMALL if total < 10 else JUST_RIGHT


class SinglePrecision(unittest.TestCase):
    """Random pairs whose sums lie within a few float steps of 10 or 100, with 6 to 17
    significant digits, get the verdict of exact binary32 arithmetic."""

    def test_model(self):
        self.assertEqual(to_float(Fraction("50.000001")), 50)
        self.assertEqual(to_float(Fraction("0.1")), Fraction(13421773, 2**27))
        self.assertEqual(to_float(Fraction("3.4028235e38")), Fraction(2**24 - 1) * 2**104)
        self.assertIsNone(to_float(Fraction(6 * 10**38)))
        self.assertEqual(to_float(Fraction(1, 2**150)), 0)  # half the least subnormal: even

    def test_random_pairs_near_thresholds(self):
        rng = random.Random(20261214)
        cases = []
        # Under a launcher (qemu, Wine, Node) a run costs some fifty times a native one.
        for _ in range(100 if harness.LAUNCHER else 300):
            threshold = rng.choice([10, 100])
            step = Fraction(2) ** (-20 if threshold == 10 else -17)  # float spacing there
            first = Fraction(rng.randrange(-4 * threshold * 10**9, 4 * threshold * 10**9),
                             10**9)
            second = threshold - first + step * Fraction(rng.randrange(-4000, 4001), 1000)
            texts = [str(Context(prec=rng.randint(6, 17)).plus(
                Decimal(part.numerator) / Decimal(part.denominator))) for part in (first, second)]
            cases.append((f"{texts[0]}\n{texts[1]}\n".encode(), expected_verdict(*texts)))
        self.assertEqual({verdict for _, verdict in cases}, {BIG, SMALL, JUST_RIGHT})
        assert_verdicts(self, cases)


class PromptBeforeWait(unittest.TestCase):
    """Each prompt can be read while the program waits for the number it asks for."""

    def test_pipe(self):
        # A prompt that waits in the program's buffer holds this test until CTest's time
        # limit ends it; test_flushes, which runs first, fails at once where strace
        # runs. A test that fails closes the pipes on leaving: the program's input ends.
        with subprocess.Popen(harness.command(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            self.assertEqual(proc.stdout.read(len(PROMPT_1)), PROMPT_1)
            proc.stdin.write(b"45\n")
            proc.stdin.flush()
            self.assertEqual(proc.stdout.read(len(PROMPT_2)), PROMPT_2)
            proc.stdin.write(b"30\n")
            proc.stdin.close()
            self.assertEqual(proc.stdout.read(), JUST_RIGHT)
            self.assertEqual((proc.wait(), proc.stderr.read()), (0, b""))

    def test_flushes(self):
        # std::cin is tied to std::cout: a read first flushes the prompt before it, in a
        # write of its own, and the verdict is the last write. A stream whose read has
        # failed flushes nothing before the next read, so there the second prompt goes
        # out with the verdict.
        cases = [(b"45\n30\n", [PROMPT_1, PROMPT_2, JUST_RIGHT]),
                 (b"45 30\n", [PROMPT_1, PROMPT_2, JUST_RIGHT]),
                 (b"", [PROMPT_1, PROMPT_2 + SMALL])]
        for given, written in cases:
            with self.subTest(given=given):
                self.assertEqual(harness.writes(given), written)


class BadInput(unittest.TestCase):
    """Whatever the input, both prompts and exactly one verdict, exit 0, no message.

    A number that cannot be read counts as 0; one too large for a float, as the largest
    float or as infinity, by the library."""

    CASES = [
        (b"", SMALL),
        (b"\n\n", SMALL),
        (b"100\n", JUST_RIGHT),  # the second number is missing: 100 + 0
        (b"dvadeset\npet\n", SMALL),
        (b"45\npet\n", JUST_RIGHT),
        (b"pet\n99\n", SMALL),  # the first read stops at "p", and so does the second
        # A failed read that has taken a character ("-") leaves the input failed: the
        # second read takes nothing, not even the 50 that follows.
        (b"-\n50\n", SMALL),
        (b"\x00\x01\xff7\x00\n\x00", SMALL),
        (b"50,5\n60\n", JUST_RIGHT),  # a comma ends the number: 50 and then nothing
        (b"9" * 1_000_000 + b"\n1\n", BIG),
    ]

    def test_table(self):
        assert_verdicts(self, self.CASES)

    def test_no_input(self):
        for stdin in (subprocess.DEVNULL, harness.CLOSED):
            with self.subTest(stdin=stdin):
                harness.assert_succeeded(self, harness.run(stdin), PROMPTS + SMALL)


class UserLocale(unittest.TestCase):
    """Numbers are read as in the C locale, whatever the user's: under a locale whose
    decimal separator is a comma, every input means what it means anywhere else."""

    LOCALE = "hr_HR.UTF-8"

    @unittest.skipIf(harness.HOST_WINDOWS, "needs a POSIX host: sets LANG and LC_ALL")
    @unittest.skipIf(harness.LAUNCHER, "the C++ library reads the same whatever the "
                     "processor: the native builds test it")
    def test_decimal_comma_locale(self):
        saved = locale.setlocale(locale.LC_ALL)
        try:
            locale.setlocale(locale.LC_ALL, self.LOCALE)
        except locale.Error:
            harness.lacking(f"the locale {self.LOCALE} is needed, and it is not installed "
                            f"(Debian: localedef -i hr_HR -f UTF-8 {self.LOCALE})")
        finally:
            locale.setlocale(locale.LC_ALL, saved)
        with mock.patch.dict(os.environ, LANG=self.LOCALE, LC_ALL=self.LOCALE):
            assert_verdicts(self, Dialogue.CASES + BadInput.CASES)


class InputLeftUnread(unittest.TestCase):
    """What follows the second number is left for the next reader, as in
    `{ sumgauge; sumgauge; } < pairs.txt`."""

    @unittest.skipIf(harness.target_windows(), "Windows' C runtime reads standard input "
                     "a buffer ahead and leaves the file offset there")
    def test_regular_file(self):
        # The rest is larger than any buffer of the C or C++ library, so that reading
        # ahead shows.
        rest = b"\n" + b"1\n" * 10_000
        with tempfile.TemporaryFile(buffering=0) as file:
            file.write(b"45\n30" + rest)
            file.seek(0)
            harness.assert_succeeded(self, harness.run(file), PROMPTS + JUST_RIGHT)
            left = file.read()
        self.assertEqual(len(left), len(rest), "standard input was not left right after "
                         "the second number")
        self.assertEqual(left, rest)


class LibraryDifferences(unittest.TestCase):
    """Inputs that each C++ standard library reads its own way. A failed read leaves
    every later read empty, so the verdict is the one of the library that the program
    is built with."""

    # The input, then the verdict with libstdc++, with Microsoft's library, with libc++.
    CASES = [
        (b"0x1p4\n0\n", SMALL, JUST_RIGHT, JUST_RIGHT),  # hexadecimal: 0 then "x", or 16
        (b"1e-50\n50\n", JUST_RIGHT, SMALL, SMALL),  # underflow to zero: 0, or no read
        (b"0." + b"0" * 1_000_000 + b"1\n20\n", JUST_RIGHT, SMALL, SMALL),
        (b"1e-45\n50\n", JUST_RIGHT, JUST_RIGHT, SMALL),  # a subnormal float
        (b"nan\n5\n", SMALL, SMALL, JUST_RIGHT),  # libc++ alone reads the words; a sum
        (b"inf\n-inf\n", SMALL, SMALL, JUST_RIGHT),  # that is no number is "Taman"
        (b"1" + b"0" * 20_000 + b"e-20000\n0\n", SMALL, SMALL, SMALL),  # exactly 1
    ]
    COLUMN = {"libstdc++": 1, "msvc": 2, "libc++": 3}
    # Where the C library beneath reads its own way. libc++ takes a number from the C
    # library's strtof, and WASI's, which is musl's, reads a subnormal without a range
    # error, so it is no failed read there. mingw-w64's strtof, which libstdc++ calls in
    # a Windows executable, caps the exponent at 19999 before it counts the digits, and
    # reads the long 1 as 10.
    WASI = {b"1e-45\n50\n": JUST_RIGHT}
    MINGW = {CASES[-1][0]: JUST_RIGHT}

    def test_table(self):
        column = self.COLUMN[harness.LIBRARY]
        mingw = harness.target_windows() and harness.LIBRARY == "libstdc++"
        special = self.WASI if harness.target_wasi() else self.MINGW if mingw else {}
        assert_verdicts(self, [(case[0], special.get(case[0], case[column]))
                               for case in self.CASES])


class WriteFailure(harness.WriteFailureTests):
    stdin = b"45\n30\n"
    written_first = PROMPTS  # each is flushed before a read: the verdict can fail alone

    @unittest.skipIf(harness.HOST_WINDOWS, "needs a POSIX host: writes to /dev/full")
    def test_dialogue_goes_on_after_a_failed_prompt(self):
        # The first prompt is lost, and the program still waits for both numbers, typed
        # one at a time, before it reports the error.
        with open("/dev/full", "wb") as full, subprocess.Popen(
                harness.command(), stdin=subprocess.PIPE, stdout=full,
                stderr=subprocess.PIPE) as proc:
            proc.stdin.write(b"45\n")
            proc.stdin.flush()
            with self.assertRaises(subprocess.TimeoutExpired, msg="ended after one number"):
                proc.wait(1)
            proc.stdin.write(b"30\n")
            proc.stdin.close()
            self.assertEqual((proc.wait(), proc.stderr.read()),
                             (1, b"sumgauge: write error" + harness.line_end()))
