#!/usr/bin/env python3
"""Reads kavira.exe with outside tools (the mingw objdump, icoutils' wrestool) and checks what
Windows will see: a GUI program with a static runtime, the icon, the manifest and the version block.

    check_resources.py --exe kavira.exe --objdump x86_64-w64-mingw32-objdump --wrestool wrestool
"""
import argparse
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

ARGS = None

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and later
}
# What a program built with a static runtime may import: the system and the engine, nothing of the
# compiler (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll).
ALLOWED_IMPORTS = {"advapi32.dll", "dwmapi.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "shell32.dll",
                   "user32.dll", "kavira_engine.dll"}


def resource(kind: int, name: int) -> bytes:
    result = subprocess.run([ARGS.wrestool, "--extract", "--raw", f"--type={kind}", f"--name={name}", ARGS.exe],
                            capture_output=True, check=True)
    return result.stdout


def version_entries(data: bytes, offset: int = 0, end: int = None):
    """Walks a VS_VERSIONINFO tree: yields (key, value bytes, is text) for every node."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            return
        key_end = data.index(b"\0\0", offset + 6)
        while (key_end - offset - 6) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if is_text else value_length
        yield key, data[value_at:value_at + size], bool(is_text)
        children_at = (value_at + size + 3) & ~3
        yield from version_entries(data, children_at, offset + length)
        offset = (offset + length + 3) & ~3


class ResourceTest(unittest.TestCase):
    def test_program_kind_and_imports(self):
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.exe], capture_output=True, text=True, check=True).stdout
        self.assertRegex(dump, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kavira_engine.dll", imports)
        self.assertIn("dwmapi.dll", imports)
        self.assertLessEqual(imports, ALLOWED_IMPORTS, "imports beyond the system and the engine")

    def test_icon(self):
        group = resource(14, 101)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for i in range(count):
            width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual(width, height)
            self.assertEqual(bits, 32)
            sizes.add(width or 256)
        self.assertLessEqual({16, 24, 32, 48, 256}, sizes)

    def test_manifest(self):
        manifest = ET.fromstring(resource(24, 1))
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        level = manifest.find(f".//{v3}requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        awareness = manifest.find(".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertEqual(awareness.text.strip(), "PerMonitorV2")
        ids = {os.get("Id").lower()
               for os in manifest.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        self.assertEqual(ids, SUPPORTED_OS)

    def test_version_block(self):
        entries = list(version_entries(resource(16, 1)))
        self.assertEqual(entries[0][0], "VS_VERSION_INFO")
        fixed = entries[0][1]
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        self.assertEqual(split(file_ms, file_ls), (1, 0, 0, 1))
        self.assertEqual(split(product_ms, product_ls), (1, 0, 0, 1))
        texts = {key: value.decode("utf-16-le").rstrip("\0") for key, value, is_text in entries if is_text}
        expected = {"ProductName": "Kavira", "FileVersion": "1.0.0.1", "ProductVersion": "1.0.0+1"}
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(texts.get(key), value)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--wrestool", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.wrestool or ARGS.wrestool.endswith("NOTFOUND"):
        sys.exit("wrestool is missing: install icoutils (scripts/setup does)")
    unittest.main(argv=[sys.argv[0], "-v", *rest])
