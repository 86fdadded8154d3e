#!/usr/bin/env python3
"""Checks the resources of the built MirevoStaff.exe: icon, version block, manifest, update key."""
import struct
import sys

import pefile

exe, pem_source, version = sys.argv[1], sys.argv[2], sys.argv[3]
number, _, build = version.partition("+")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


pe = pefile.PE(exe)
check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "64-bit")
check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], "GUI subsystem")

resources = {}
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    kind_key = kind.id if kind.name is None else str(kind.name)
    for name in kind.directory.entries:
        name_key = name.id if name.name is None else str(name.name)
        for lang in name.directory.entries:
            d = lang.data.struct
            resources[(kind_key, name_key)] = pe.get_data(d.OffsetToData, d.Size)

# Group icon 101: one 48x48 32-bit image, stored as PNG.
group = resources.get((pefile.RESOURCE_TYPE["RT_GROUP_ICON"], 101))
check(group is not None, "group icon 101")
if group:
    _, _, count = struct.unpack_from("<HHH", group)
    check(count == 1, "one icon image")
    width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
    check((width, height, bits) == (48, 48, 32), "icon 48x48 32 bpp")
    image = resources.get((pefile.RESOURCE_TYPE["RT_ICON"], icon_id), b"")
    check(image.startswith(b"\x89PNG\r\n\x1a\n"), "icon stored as PNG")
    check(len(image) == size, "icon size matches its directory")
    if image.startswith(b"\x89PNG"):
        w, h, depth, colour = struct.unpack_from(">IIBB", image, 16)
        check((w, h, depth, colour) == (48, 48, 8, 6), "PNG is 48x48 RGBA")

# Version block.
major, minor, patch = (int(p) for p in number.split("."))
ms, ls = (major << 16) | minor, (patch << 16) | int(build or 0)
fixed = pe.VS_FIXEDFILEINFO[0]
check((fixed.FileVersionMS, fixed.FileVersionLS) == (ms, ls), "file version " + version)
check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (ms, ls), "product version " + version)
check(fixed.FileFlags == 0, "file flags 0")
check(fixed.FileOS == 0x4, "VOS__WINDOWS32")
check(fixed.FileType == 0x1, "VFT_APP")
strings = {}
tables = []
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            tables.append(table.LangID)
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    if info.Key == b"VarFileInfo":
        for var in info.Var:
            check(var.entry.get(b"Translation") == "0x0409 0x04e4", "translation 0x0409, 0x04E4")
check(tables == [b"040904e4"], "one string table 040904e4")
expected = {
    "CompanyName": "Mirevo",
    "FileDescription": "Mirevo Staff",
    "FileVersion": number,
    "InternalName": "MirevoStaff",
    "OriginalFilename": "MirevoStaff.exe",
    "ProductName": "Mirevo Staff",
    "ProductVersion": number,
}
for key, value in expected.items():
    check(strings.get(key) == value, f"{key} = {value!r} (is {strings.get(key)!r})")
check(bool(strings.get("LegalCopyright")), "rights notice")

# Manifest.
manifest = resources.get((pefile.RESOURCE_TYPE["RT_MANIFEST"], 1), b"").decode("utf-8", "replace")
check('level="asInvoker"' in manifest and 'uiAccess="false"' in manifest, "asInvoker manifest")
check(">PerMonitorV2<" in manifest, "per-monitor v2 DPI awareness")
check("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in manifest, "supported OS")

# Update key: the app's key with CRLF line ends, byte for byte.
with open(pem_source, "rb") as f:
    pem = f.read().replace(b"\n", b"\r\n")
key = resources.get(("DSAPEM", "DSAPUB"))
check(key == pem, f"DSAPEM/DSAPUB equals the app's key with CRLF ({len(key or b'')} vs {len(pem)} bytes)")

for failure in failures:
    print("FAILED:", failure)
print("resources checked" if not failures else f"{len(failures)} resource check(s) failed")
sys.exit(1 if failures else 0)
