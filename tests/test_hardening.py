"""A hardened Linux executable: static, position-independent, read-only relocations
bound at start-up, a non-executable stack, and protected code of its own."""

import re
import unittest

import harness


def segments() -> dict[str, str]:
    """Program header types and their flags."""
    table = harness.inspect_executable("readelf", "--wide", "--program-headers")
    return {match[0]: match[1].strip() for match in
            re.findall(r"^\s+([A-Z_]+)\s+0x\S+\s+0x\S+\s+0x\S+\s+0x\S+\s+0x\S+\s+([RWE ]+?)\s+0x",
                       table, re.MULTILINE)}


class Hardening(unittest.TestCase):

    def test_static_position_independent(self):
        self.assertIn("DYN (Position-Independent Executable file)",
                      harness.inspect_executable("readelf", "--file-header"))
        self.assertNotIn("INTERP", segments())
        self.assertNotIn("(NEEDED)", harness.inspect_executable("readelf", "--dynamic"))

    def test_full_relro(self):
        self.assertIn("GNU_RELRO", segments())
        self.assertRegex(harness.inspect_executable("readelf", "--dynamic"),
                         r"\(FLAGS_1\)\s+Flags: NOW")

    def test_non_executable_stack(self):
        self.assertEqual(segments()["GNU_STACK"], "RW")

    def test_entry_function_protected(self):
        main = harness.inspect_executable("objdump", "--disassemble=main")
        instructions = re.findall(r"^\s+[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(.*)$", main,
                                  re.MULTILINE)
        self.assertEqual(instructions[0], "endbr64")  # a landing pad for indirect branches
        if harness.name() == "sumgauge":  # the only one that lends out a local's address
            self.assertTrue(any("%fs:0x28" in line for line in instructions), "no canary")
