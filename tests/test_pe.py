"""A Windows executable that runs by itself: a 64-bit console program that imports only
system DLLs, is laid out for ASLR and NX, carries a manifest asking for the invoking
user's rights, and version information for Explorer. The executable is read with
pefile (Debian: python3-pefile)."""

import functools
import os
import re
import unittest
import xml.etree.ElementTree as ElementTree

import harness

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
# The C runtimes of the two families: msvcrt.dll, or the Universal CRT.
C_RUNTIME = re.compile(r"msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-[a-z0-9-]+\.dll")
RT_VERSION, RT_MANIFEST = 16, 24


@functools.cache  # the executable does not change while its tests run
def executable():
    try:
        import pefile
    except ImportError:
        harness.lacking("pefile is needed to read the executable (Debian: python3-pefile), "
                        "and this Python lacks it")
    return pefile, pefile.PE(harness.PROGRAM)


def project(fact: str) -> str:
    """A fact of the project that the build passes on: KONZOLA_VERSION, its version, or
    KONZOLA_COPYRIGHT, the copyright line of its licence."""
    if fact not in os.environ:
        harness.lacking(f"{fact} is needed: ctest sets it")
    return os.environ[fact]


def version() -> list[int]:
    """The project's version: 1.2.3 is 1.2.3.0 here."""
    numbers = [int(part) for part in project("KONZOLA_VERSION").split(".")]
    return numbers + [0] * (4 - len(numbers))


class PortableExecutable(unittest.TestCase):

    def test_headers(self):
        # A 64-bit console program, laid out for address randomization and no execution
        # of data.
        pefile, pe = executable()
        header = pe.OPTIONAL_HEADER
        self.assertEqual((pe.FILE_HEADER.Machine, header.Magic, header.Subsystem),
                         (pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"],
                          pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS,
                          pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]))
        # pefile sets each flag of DllCharacteristics as an attribute of the header.
        flags = [f"IMAGE_DLLCHARACTERISTICS_{flag}"
                 for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT")]
        self.assertEqual([flag for flag in flags if not getattr(header, flag)], [])
        # Relocations, without which the loader could not move the image.
        relocations = header.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)

    def test_imports_only_system_dlls(self):
        _, pe = executable()
        imported = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertIn("kernel32.dll", imported)
        runtimes = {name for name in imported if C_RUNTIME.fullmatch(name)}
        self.assertEqual(imported - runtimes, {"kernel32.dll"})
        self.assertFalse("msvcrt.dll" in runtimes and len(runtimes) > 1,
                         f"two C runtimes: {sorted(runtimes)}")

    def test_resources_and_manifest_run_as_invoker(self):
        _, pe = executable()
        kinds = {kind.id: kind.directory.entries for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries}
        found = {kind: [entry.id for entry in entries] for kind, entries in kinds.items()}
        self.assertEqual(found, {RT_VERSION: [1], RT_MANIFEST: [1]})
        (language,) = kinds[RT_MANIFEST][0].directory.entries
        manifest = ElementTree.fromstring(pe.get_data(language.data.struct.OffsetToData,
                                                      language.data.struct.Size))
        levels = manifest.findall(f".//{ASM_V3}requestedExecutionLevel")
        self.assertEqual([level.attrib for level in levels],
                         [{"level": "asInvoker", "uiAccess": "false"}])

    def test_version_information(self):
        _, pe = executable()
        expected = version()
        (fixed,) = pe.VS_FIXEDFILEINFO
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        packed = (expected[0] << 16 | expected[1], expected[2] << 16 | expected[3])
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
                          fixed.ProductVersionLS), packed * 2)
        (strings,) = [table.entries for info in pe.FileInfo[0]
                      if info.Key == b"StringFileInfo" for table in info.StringTable]
        strings = {key.decode(): value.decode() for key, value in strings.items()}
        program = harness.name()
        self.assertRegex(strings.pop("FileDescription"), rf"^{program}: \S.*$")
        self.assertEqual(strings, {
            "FileVersion": ".".join(map(str, expected)),
            "ProductVersion": ".".join(map(str, expected)),
            "ProductName": "konzola",
            "InternalName": program,
            "OriginalFilename": f"{program}.exe",
            "LegalCopyright": project("KONZOLA_COPYRIGHT"),
        })
