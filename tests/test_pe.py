"""A Windows executable that runs by itself: a 64-bit console program that imports only
system DLLs, is laid out for ASLR and NX, carries a manifest asking for the invoking
user's rights, and version information for Explorer."""

import os
import re
import struct
import unittest
import xml.etree.ElementTree as ElementTree

import harness

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
# The C runtimes of the two families: msvcrt.dll, or the Universal CRT.
C_RUNTIME = re.compile(r"msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll")


def resources() -> str:
    return harness.inspect_executable("llvm-readobj", "--coff-resources")


def resource_data(kind: str, id_: int) -> bytes:
    """The bytes of resource `id_` of type `kind`, such as "MANIFEST (ID 24)"."""
    entry = re.search(rf"Type: {re.escape(kind)} \[\s*[^\]]*?Name: \(ID {id_}\)"
                      r".*?Data \(\n(.*?)\n\s*\)", resources(), re.DOTALL)
    if entry is None:
        raise AssertionError(f"no resource {id_} of type {kind}")
    return bytes.fromhex("".join(re.findall(r"^\s*[0-9A-F]+: ([0-9A-F ]+?)\s*\|",
                                            entry[1], re.MULTILINE)).replace(" ", ""))


def version_blocks(data: bytes, offset: int = 0, end: int | None = None):
    """Walks a VS_VERSIONINFO tree, yielding (path of keys, value bytes, is text)."""
    end = len(data) if end is None else end
    while offset < end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        key_end = data.index(b"\0\0", offset + 6)
        while (key_end - offset) % 2:  # the terminator is a whole UTF-16 unit
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        yield (key,), data[value_start:value_start + value_size], bool(is_text)
        children = (value_start + value_size + 3) & ~3
        for path, value, text in version_blocks(data, children, offset + length):
            yield (key, *path), value, text
        offset = (offset + length + 3) & ~3


class PortableExecutable(unittest.TestCase):

    def test_64_bit_console_program(self):
        headers = harness.inspect_executable("llvm-readobj", "--file-headers")
        self.assertIn("Machine: IMAGE_FILE_MACHINE_AMD64", headers)
        self.assertIn("Magic: 0x20B", headers)  # PE32+
        self.assertIn("Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI", headers)

    def test_address_randomization_and_no_execution_of_data(self):
        headers = harness.inspect_executable("llvm-readobj", "--file-headers")
        for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
            self.assertIn(f"IMAGE_DLL_CHARACTERISTICS_{flag} ", headers)
        # Relocations, without which the loader could not move the image.
        self.assertNotRegex(headers, r"BaseRelocationTableRVA: 0x0\n")

    def test_imports_only_system_dlls(self):
        imports = harness.inspect_executable("llvm-readobj", "--coff-imports")
        imported = {name.lower() for name in re.findall(r"^\s*Name: (\S+)$", imports,
                                                        re.MULTILINE)}
        self.assertIn("kernel32.dll", imported)
        runtimes = {name for name in imported if C_RUNTIME.fullmatch(name)}
        self.assertEqual(imported - runtimes, {"kernel32.dll"})
        self.assertFalse("msvcrt.dll" in runtimes and len(runtimes) > 1,
                         f"two C runtimes: {sorted(runtimes)}")

    def test_resources(self):
        listing = resources()
        self.assertIn("Total Number of Resources: 2", listing)
        self.assertRegex(listing, r"Type: MANIFEST \(ID 24\) \[\s*[^\]]*?Name: \(ID 1\)")
        self.assertRegex(listing, r"Type: VERSIONINFO \(ID 16\) \[\s*[^\]]*?Name: \(ID 1\)")

    def test_manifest_runs_as_invoker(self):
        manifest = ElementTree.fromstring(resource_data("MANIFEST (ID 24)", 1))
        levels = manifest.findall(f".//{ASM_V3}requestedExecutionLevel")
        self.assertEqual(len(levels), 1)
        self.assertEqual(levels[0].attrib, {"level": "asInvoker", "uiAccess": "false"})

    def test_version_information(self):
        blocks = list(version_blocks(resource_data("VERSIONINFO (ID 16)", 1)))
        # The project's version, which the build passes on: 1.2.3 is 1.2.3.0 here.
        if "KONZOLA_VERSION" not in os.environ:
            harness.lacking("KONZOLA_VERSION, the project's version, is needed: ctest "
                            "sets it")
        version = [int(part) for part in os.environ["KONZOLA_VERSION"].split(".")]
        version += [0] * (4 - len(version))
        fixed = blocks[0][1]
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
            "<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        packed = (version[0] << 16 | version[1], version[2] << 16 | version[3])
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), packed * 2)
        strings = {path[-1]: value.decode("utf-16-le").rstrip("\0")
                   for path, value, text in blocks
                   if path[:2] == ("VS_VERSION_INFO", "StringFileInfo") and len(path) == 4}
        program = harness.name()
        self.assertRegex(strings.pop("FileDescription"), rf"^{program}: \S.*$")
        self.assertEqual(strings, {
            "FileVersion": ".".join(map(str, version)),
            "ProductVersion": ".".join(map(str, version)),
            "ProductName": "konzola",
            "InternalName": program,
            "OriginalFilename": f"{program}.exe",
            "LegalCopyright": "Copyright (c) 2026 the konzola authors",
        })
