"""A hardened Linux executable: static, position-independent, read-only relocations
bound at start-up, a non-executable stack, and code of its own protected the way of
its architecture (x86-64, i386 or arm64)."""

import os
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
        machine = re.search(r"Machine:\s+(.*)",
                            harness.inspect_executable("readelf", "--file-header"))[1]
        # The target's own objdump, as the build found it: "address:<TAB>bytes<TAB>text".
        main = harness.inspect_executable(os.environ.get("OBJDUMP", "objdump"),
                                          "--disassemble=main")
        instructions = [" ".join(fields[2].split()) for fields in
                        (line.split("\t", 2) for line in main.splitlines())
                        if len(fields) == 3 and fields[0].strip().endswith(":")]
        # A landing pad for indirect branches comes first.
        if machine == "AArch64":  # BTI, and return-address signing, which is a pad too
            self.assertIn(instructions[0], ["bti c", "paciasp"])
            self.assertIn("paciasp", instructions)
        else:  # CET's indirect branch tracking
            pads = {"Advanced Micro Devices X86-64": "endbr64", "Intel 80386": "endbr32"}
            self.assertEqual(instructions[0], pads[machine])
        if harness.name() == "sumgauge":  # the only one that lends out a local's address
            self.assertTrue(any("<__stack_chk_fail" in line for line in instructions),
                            "no stack canary")
