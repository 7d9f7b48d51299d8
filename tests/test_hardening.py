"""A hardened Linux executable: position-independent, relocations bound at start-up in
a RELRO segment, a non-executable stack and a stack canary on every architecture, and
exactly what the build claims for it beyond that (HARDENING, a comma-separated list).
Here each claim is defined, as this module checks it; the build decides them in
cmake/Hardening.cmake, and BUILDING.md says which architecture has which:

    static-pie          no interpreter and no shared library at all; without it, the
                        executable loads glibc and nothing else
    relro-full          every writable section of addresses that the loader fills in
                        lies in the RELRO segment; without it, one at least does not
    landing-pads        the program's own functions begin with a landing pad for
                        indirect branches: CET's endbr (x86) or BTI's (arm64)
    ibt shstk bti       the GNU property note asks for CET's indirect branch tracking
                        and shadow stack, or for arm64's BTI: claimed exactly when there
    pac-ret-own-code    arm64's signed return addresses, in the program's own code
                        only: each function compiled from its source (library
                        templates that it instantiates included) that saves its return
                        address signs it first and checks it before it returns, and no
                        function of the libraries linked in signs one
    packed-relocations  relative relocations packed as DT_RELR
"""

import functools
import os
import re
import subprocess
import sys
import unittest

import harness

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
sys.path[:0] = [os.path.join(ROOT, "cmake"), os.path.join(ROOT, "packaging")]
import elf_hardening  # noqa: E402  (the probe's reader of the GNU property note)
from notices import GLIBC_LIBRARIES  # noqa: E402  (the libraries of glibc)

CLAIMS = set(filter(None, os.environ.get("HARDENING", "").split(",")))
# llvm-objdump shows arm64's pointer-authentication and BTI instructions as the hints
# that they are encoded as; GNU objdump by their names.
HINTS = {"hint #25": "paciasp", "hint #29": "autiasp", "hint #34": "bti c"}
# The sections of addresses that the loader fills in, which full RELRO makes read-only.
# cmake/elf_hardening.py, the build's probe, lists them too and reads where they lie
# from the section headers; this test reads it from readelf's own section-to-segment
# mapping, on purpose apart, so that one fault cannot make the probe and the test agree.
RELOCATED = {".got", ".got.plt", ".dynamic", ".init_array", ".fini_array", ".data.rel.ro"}


@functools.cache  # the executable does not change while its tests run
def inspect(tool: str, *options: str) -> str:
    """What a binary-inspection tool prints about the program's executable, in the C
    locale, in which the tool writes what the tests read."""
    return subprocess.run([harness.tool(tool, "to read the executable"), *options,
                           harness.PROGRAM], env={**os.environ, "LC_ALL": "C"},
                          check=True, capture_output=True, text=True).stdout


def readelf(*options: str) -> str:
    return inspect("readelf", "--wide", *options)


def segments() -> list[tuple[str, str, set[str]]]:
    """Each program header: its type, its flags (such as "RW") and the sections in it,
    as readelf maps sections to segments."""
    text = readelf("--program-headers")
    headers = re.findall(r"^\s+(\S+)(?:\s+0x\S+){5}\s+([RWE ]+?)\s+\S+$", text, re.MULTILINE)
    mapping = re.findall(r"^ +\d+ +(.*)$", text.partition("Segment Sections...")[2],
                         re.MULTILINE)
    if not headers or len(headers) != len(mapping):
        raise AssertionError(f"cannot read the segments and their sections in\n{text}")
    return [(kind, flags.replace(" ", ""), set(names.split()))
            for (kind, flags), names in zip(headers, mapping)]


def machine() -> str:
    return re.search(r"Machine:\s+(.*)", readelf("--file-header"))[1]


def functions() -> list[tuple[str, int, int]]:
    """The executable's functions: name, address and size (in hex, where it is large)."""
    return [(name, int(address, 16), int(size, 0)) for address, size, name in re.findall(
        r"^\s*\d+:\s+([0-9a-f]+)\s+(\S+)\s+FUNC\s.*\s(\S+)$", readelf("--syms"), re.MULTILINE)]


def disassembly(function: str) -> list[str]:
    """The instructions of a function, each by its name (see `instruction`)."""
    found = [(start, size) for name, start, size in functions() if name == function]
    if not found:
        raise AssertionError(f"no function {function}")
    start, size = found[0]
    if machine() == "ARM":
        start &= ~1  # the address of a Thumb function has its lowest bit set
    listing = objdump(f"--start-address={start:#x}", f"--stop-address={start + size:#x}")
    return [text for text in map(instruction, listing.splitlines()) if text is not None]


def objdump(*options: str) -> str:
    """What the target's own objdump, as the build found it, GNU's or LLVM's, prints:
    both take these options and print "address: instruction"."""
    return inspect(os.environ.get("OBJDUMP", "objdump"), "--disassemble",
                   "--no-show-raw-insn", *options)


def instruction(line: str) -> str | None:
    """The instruction of a line of objdump's listing, by its name, or None."""
    match = re.match(r"^\s*[0-9a-f]+:\s+(\S.*)$", line)
    if match is None:
        return None
    text = " ".join(match[1].split())
    return HINTS.get(text, text)


def own_code() -> list[str]:
    """The functions compiled from the program's own source, library templates that it
    instantiates included: those in the code sections that the linker's map (NAME.map
    beside the executable) takes from the program's own object file."""
    with open(os.path.splitext(harness.PROGRAM)[0] + ".map", encoding="utf-8") as file:
        # The memory map, after the sections discarded, begins with the linker script's
        # first LOAD, a word that no locale of the linker translates, as it does the
        # map's headings.
        text = file.read()
        layout = text[text.find("\nLOAD "):]
    ranges = [(int(address, 16), int(address, 16) + int(size, 16)) for address, size in
              re.findall(rf"^ \.text\S*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+"
                         rf"\S*CMakeFiles/{re.escape(harness.name())}\.dir/\S+$",
                         layout, re.MULTILINE)]
    return sorted({name for name, address, _ in functions()
                   if any(start <= address < end for start, end in ranges)})


def signing_functions() -> set[str]:
    """The functions of the whole executable that sign a return address."""
    signing, function = set(), ""
    for line in objdump().splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            function = header[1]
        elif instruction(line) == "paciasp":
            signing.add(function)
    return signing


def own_functions() -> list[str]:
    """The functions of the program's own source that call others: main, and the
    initializer of its static objects (GCC's name for it, or clang's)."""
    initializers = {"_GLOBAL__sub_I_main", f"_GLOBAL__sub_I_{harness.name()}.cpp"}
    return ["main", *sorted(initializers & {name for name, _, _ in functions()})]


class Hardening(unittest.TestCase):

    def test_position_independent(self):
        self.assertIn("DYN (Position-Independent Executable file)", readelf("--file-header"))

    def test_libraries(self):
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", readelf("--dynamic"))
        if "static-pie" in CLAIMS:
            self.assertNotIn("INTERP", [kind for kind, _, _ in segments()])
            self.assertEqual(needed, [])
        else:  # libstdc++ and libgcc are linked in
            self.assertIn("INTERP", [kind for kind, _, _ in segments()])
            self.assertIn("libc.so.6", needed)
            self.assertEqual([name for name in needed if not GLIBC_LIBRARIES.fullmatch(name)], [])

    def test_relro(self):
        # Bound at start-up, so that nothing in RELRO is left for the loader to fill in
        # later: full RELRO then, where every such section that is writable (in a
        # writable LOAD segment) lies in the GNU_RELRO segment.
        self.assertRegex(readelf("--dynamic"), r"\(FLAGS_1\)\s+Flags: NOW")
        (relro,) = [names for kind, _, names in segments() if kind == "GNU_RELRO"]
        self.assertTrue(relro & RELOCATED, f"RELRO holds none of {sorted(RELOCATED)}")
        writable = set().union(*[names for kind, flags, names in segments()
                                 if kind == "LOAD" and "W" in flags])
        outside = sorted(writable & RELOCATED - relro)
        if "relro-full" in CLAIMS:
            self.assertEqual(outside, [], "outside RELRO")
        else:
            self.assertNotEqual(outside, [], "full RELRO, and the build claims partial")

    def test_non_executable_stack(self):
        self.assertEqual([flags for kind, flags, _ in segments() if kind == "GNU_STACK"],
                         ["RW"])

    def test_control_flow_protection(self):
        present = elf_hardening.features(harness.tool("readelf", "to read the executable"),
                                         harness.PROGRAM)
        self.assertEqual(present, CLAIMS & set(elf_hardening.FEATURES.values()))

    @unittest.skipUnless("landing-pads" in CLAIMS, "not claimed by this build")
    def test_landing_pads(self):
        # On arm64, signing the return address is a BTI landing pad too.
        for function in own_functions():
            with self.subTest(function):
                self.assertIn(disassembly(function)[0],
                              ["endbr64", "endbr32", "bti c", "paciasp"])

    def test_return_address_signing(self):
        if "pac-ret-own-code" not in CLAIMS:
            for function in own_functions():
                with self.subTest(function):
                    self.assertNotIn("paciasp", disassembly(function), "signs, unclaimed")
            return
        own = own_code()
        self.assertIn("main", own)
        self.assertEqual(sorted(signing_functions() - set(own)), [],
                         "these sign too, and the claim is for the program's own code")
        # Each function that saves its return address (x30) signs it first, and checks
        # it after it has loaded it back, before it returns or branches away.
        for function in own:
            with self.subTest(function):
                signed = saved = unchecked = False
                for instruction in disassembly(function):
                    operation, _, operands = instruction.partition(" ")
                    if instruction == "paciasp":
                        signed = True
                    elif operation in ("stp", "str") and "x30" in operands:
                        self.assertTrue(signed, f"x30 saved unsigned: {instruction}")
                        saved = True
                    elif operation in ("ldp", "ldr") and "x30" in operands:
                        unchecked = True
                    elif instruction == "autiasp":
                        unchecked = False
                    elif operation in ("ret", "b", "br"):
                        self.assertFalse(unchecked, f"x30 used unchecked: {instruction}")
                self.assertEqual(signed, saved, "signs a return address that it never saves")
                if function == "main":
                    self.assertTrue(saved, "main calls others, and never saves x30")

    @unittest.skipUnless("packed-relocations" in CLAIMS, "not claimed by this build")
    def test_packed_relocations(self):
        self.assertRegex(readelf("--dynamic"), r"\(RELR\)")

    @unittest.skipUnless(harness.name() == "sumgauge",
                         "only sumgauge lends out a local's address")
    def test_stack_canary(self):
        instructions = disassembly("main")
        if machine().startswith("MIPS"):
            # A MIPS call goes through the GOT: find the load of __stack_chk_fail's slot.
            got = readelf("--arch-specific")
            slot = re.search(r"\s(-?\d+\(gp\))\s.*\s__stack_chk_fail$", got, re.MULTILINE)
            self.assertIsNotNone(slot, "__stack_chk_fail has no GOT slot")
            self.assertTrue(any(slot[1] in line for line in instructions), "no canary")
        else:  # a direct call, through the PLT or a linker stub
            self.assertTrue(any(re.search(r"[<.]__stack_chk_fail(_local)?\b", line)
                                for line in instructions), "no stack canary")
