"""A Windows executable that runs by itself: a 64-bit console program that imports only
system DLLs and carries a manifest asking for the invoking user's rights."""

import re
import unittest
import xml.etree.ElementTree as ElementTree

import harness

ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


class PortableExecutable(unittest.TestCase):

    def test_64_bit_console_program(self):
        headers = harness.inspect_executable("llvm-readobj", "--file-headers")
        self.assertIn("Machine: IMAGE_FILE_MACHINE_AMD64", headers)
        self.assertIn("Magic: 0x20B", headers)  # PE32+
        self.assertIn("Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI", headers)

    def test_imports_only_system_dlls(self):
        imports = harness.inspect_executable("llvm-readobj", "--coff-imports")
        imported = re.findall(r"^\s*Name: (\S+)$", imports, re.MULTILINE)
        self.assertEqual(sorted(name.lower() for name in imported),
                         ["kernel32.dll", "msvcrt.dll"])

    def test_manifest_runs_as_invoker(self):
        resources = harness.inspect_executable("llvm-readobj", "--coff-resources")
        self.assertIn("Total Number of Resources: 1", resources)
        self.assertRegex(resources, r"Type: MANIFEST \(ID 24\) \[\s*[^\]]*?Name: \(ID 1\)")
        dump = re.search(r"Data \(\n(.*?)\n\s*\)", resources, re.DOTALL).group(1)
        hex_digits = "".join(re.findall(r"^\s*[0-9A-F]+: ([0-9A-F ]+?)\s*\|", dump,
                                        re.MULTILINE))
        manifest = ElementTree.fromstring(bytes.fromhex(hex_digits.replace(" ", "")))
        levels = manifest.findall(f".//{ASM_V3}requestedExecutionLevel")
        self.assertEqual(len(levels), 1)
        self.assertEqual(levels[0].attrib, {"level": "asInvoker", "uiAccess": "false"})
