"""A hardened Linux executable: position-independent, read-only relocations bound at
start-up, a non-executable stack and a stack canary on every architecture, and what
else the build claims for it (HARDENING, a comma-separated list):

    static-pie          no interpreter and no shared library at all; without it, the
                        executable loads glibc and nothing else
    cf-protection       CET landing pads (x86-64, i386)
    branch-protection   BTI landing pads and signed return addresses (arm64)
    packed-relocations  relative relocations packed as DT_RELR
"""

import os
import re
import unittest

import harness

CLAIMS = set(filter(None, os.environ.get("HARDENING", "").split(",")))
# What glibc is made of: the C library, its maths library and the dynamic loader.
GLIBC = re.compile(r"libc\.so\.6|libm\.so\.6|ld(-[^/]*)?\.so\.[0-9]+|ld64\.so\.[12]")


def segments() -> dict[str, str]:
    """Program header types and their flags."""
    table = harness.inspect_executable("readelf", "--wide", "--program-headers")
    return {match[0]: match[1].strip() for match in
            re.findall(r"^\s+([A-Z_]+)\s+0x\S+\s+0x\S+\s+0x\S+\s+0x\S+\s+0x\S+\s+([RWE ]+?)\s+0x",
                       table, re.MULTILINE)}


def dynamic() -> str:
    return harness.inspect_executable("readelf", "--wide", "--dynamic")


def machine() -> str:
    return re.search(r"Machine:\s+(.*)",
                     harness.inspect_executable("readelf", "--file-header"))[1]


def main_function() -> list[str]:
    """The instructions of `main`, by the target's own objdump, as the build found it:
    the lines "address:<TAB>bytes<TAB>text", reduced to their text."""
    listing = harness.inspect_executable(os.environ.get("OBJDUMP", "objdump"),
                                         "--disassemble=main")
    return [" ".join(fields[2].split()) for fields in
            (line.split("\t", 2) for line in listing.splitlines())
            if len(fields) == 3 and fields[0].strip().endswith(":")]


class Hardening(unittest.TestCase):

    def test_position_independent(self):
        self.assertIn("DYN (Position-Independent Executable file)",
                      harness.inspect_executable("readelf", "--file-header"))

    def test_libraries(self):
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic())
        if "static-pie" in CLAIMS:
            self.assertNotIn("INTERP", segments())
            self.assertEqual(needed, [])
        else:  # libstdc++ and libgcc are linked in
            self.assertIn("INTERP", segments())
            self.assertIn("libc.so.6", needed)
            self.assertEqual([name for name in needed if not GLIBC.fullmatch(name)], [])

    def test_full_relro(self):
        self.assertIn("GNU_RELRO", segments())
        self.assertRegex(dynamic(), r"\(FLAGS_1\)\s+Flags: NOW")

    def test_non_executable_stack(self):
        self.assertEqual(segments()["GNU_STACK"], "RW")

    @unittest.skipUnless("packed-relocations" in CLAIMS, "not claimed by this build")
    def test_packed_relocations(self):
        self.assertRegex(dynamic(), r"\(RELR\)")

    def test_branch_protection(self):
        instructions = main_function()
        kind = machine()
        if "cf-protection" in CLAIMS:  # CET's landing pad comes first
            pads = {"Advanced Micro Devices X86-64": "endbr64", "Intel 80386": "endbr32"}
            self.assertEqual(instructions[0], pads[kind])
        elif "branch-protection" in CLAIMS:  # BTI, or return-address signing, a pad too
            self.assertIn(instructions[0], ["bti c", "paciasp"])
            self.assertIn("paciasp", instructions)
        else:
            self.skipTest(f"no branch protection claimed for {kind}")

    @unittest.skipUnless(harness.name() == "sumgauge",
                         "only sumgauge lends out a local's address")
    def test_stack_canary(self):
        instructions = main_function()
        if machine().startswith("MIPS"):
            # A MIPS call goes through the GOT: find the load of __stack_chk_fail's slot.
            got = harness.inspect_executable("readelf", "--wide", "--arch-specific")
            slot = re.search(r"\s(-?\d+\(gp\))\s.*\s__stack_chk_fail$", got, re.MULTILINE)
            self.assertIsNotNone(slot, "__stack_chk_fail has no GOT slot")
            self.assertTrue(any(slot[1] in line for line in instructions), "no canary")
        else:  # a direct call, through the PLT or a linker stub
            self.assertTrue(any(re.search(r"[<.]__stack_chk_fail\b", line)
                                for line in instructions), "no stack canary")
