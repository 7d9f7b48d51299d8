#!/usr/bin/env python3
"""What an ELF executable's layout gives it, read with readelf: the one reader of it,
for the configuration's probe and for tests/test_hardening.py.

    elf_hardening.py READELF EXECUTABLE

prints the facts, separated by semicolons (a CMake list): relro-full, where every
writable section of addresses that the loader fills in lies in the RELRO segment; and
ibt, shstk and bti, where the executable's GNU property note asks the kernel for CET's
indirect branch tracking and shadow stack, or arm64's branch target identification.
"""

import os
import re
import subprocess
import sys

# The sections of addresses that the loader fills in, which full RELRO makes read-only.
RELOCATED = {".got", ".got.plt", ".dynamic", ".init_array", ".fini_array", ".data.rel.ro"}
FEATURES = {"IBT": "ibt", "SHSTK": "shstk", "BTI": "bti"}


def readelf(tool: str, path: str, *options: str) -> str:
    # In the C locale: in another, readelf may translate what it writes.
    return subprocess.run([tool, "--wide", *options, path], check=True,
                          env={**os.environ, "LC_ALL": "C"},
                          capture_output=True, text=True).stdout


def segments(text: str) -> dict[str, tuple[int, int, str]]:
    """Program header types in readelf --program-headers: address range and flags."""
    return {kind: (int(address, 16), int(address, 16) + int(size, 16), flags.strip())
            for kind, address, size, flags in re.findall(
                r"^\s+([A-Z_]+)\s+0x\S+\s+(0x\S+)\s+0x\S+\s+0x\S+\s+(0x\S+)\s+([RWE ]+?)\s+\S+$",
                text, re.MULTILINE)}


def sections(text: str) -> dict[str, tuple[int, int, str]]:
    """Section names in readelf --section-headers: address range and flags."""
    return {name: (int(address, 16), int(address, 16) + int(size, 16), flags)
            for name, address, size, flags in re.findall(
                r"^\s+\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)"
                r"\s+[0-9a-f]+\s+([A-Za-z]*)\s", text, re.MULTILINE)}


def outside_relro(tool: str, path: str) -> list[str]:
    """The writable sections of loader-filled addresses outside the RELRO segment: all
    of them, where there is no such segment."""
    start, end, _ = segments(readelf(tool, path, "--program-headers")).get("GNU_RELRO",
                                                                         (0, 0, ""))
    return sorted(name for name, (first, last, flags)
                  in sections(readelf(tool, path, "--section-headers")).items()
                  if name in RELOCATED and "W" in flags and (first < start or last > end))


def features(tool: str, path: str) -> set[str]:
    """ibt, shstk and bti, those that the GNU property note asks for."""
    found = re.search(r"feature: ([A-Z0-9_, ]+)", readelf(tool, path, "--notes"))
    named = found[1].split(", ") if found else []
    return {FEATURES[name] for name in named if name in FEATURES}


def facts(tool: str, path: str) -> list[str]:
    found = [] if outside_relro(tool, path) else ["relro-full"]
    return found + sorted(features(tool, path))


if __name__ == "__main__":
    print(";".join(facts(*sys.argv[1:])))
