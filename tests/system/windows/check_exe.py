#!/usr/bin/env python3
"""Checks the Windows resources of a built Velmora.exe.

Usage: check_exe.py Velmora.exe

Reads the PE file's resource tree (with pefile) and verifies the manifest
(type 24, ID 1), the version record (type 16, ID 1), the icon group MAINICON
with its five images and the form description TFORM2, all in language 1033.
Prints what it found; exits 1 with the list of problems when anything is
off, 2 when the file is no 32-bit Windows image at all.
"""
import struct
import sys

import pefile

ENGLISH_US = 0x409
SUPPORTED_OS = {
    "Windows Vista": "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 10": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
VERSION_STRINGS = ["FileDescription", "FileVersion", "ProgramID", "ProductName", "ProductVersion"]


def resources(image):
    """{(type, name, language): bytes}; names are ints or strings."""
    found = {}
    if not hasattr(image, "DIRECTORY_ENTRY_RESOURCE"):
        return found

    def name_of(entry):
        return str(entry.name) if entry.name is not None else entry.id

    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[(name_of(kind), name_of(name), language.id)] = image.get_data(data.OffsetToData, data.Size)
    return found


def check_manifest(text, problems):
    if not text.startswith("<?xml") or 'standalone="yes"' not in text.split("?>")[0]:
        problems.append("manifest: no XML declaration with standalone=\"yes\"")
    expectations = {
        "manifestVersion": 'manifestVersion="1.0"',
        "dpiAware": ">true/pm</dpiAware>",
        "dpiAwareness": ">PerMonitorV2</dpiAwareness>",
        "common controls": 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
        "public key token": 'publicKeyToken="6595b64144ccf1df"',
        "execution level": 'level="asInvoker" uiAccess="false"',
    }
    flat = " ".join(text.split())
    for what, needle in expectations.items():
        if needle not in flat:
            problems.append(f"manifest: {what} missing ({needle})")
    for system, identifier in SUPPORTED_OS.items():
        if f'Id="{identifier}"' not in flat:
            problems.append(f"manifest: supportedOS for {system} missing")


def check_version(image, problems):
    if not getattr(image, "VS_VERSIONINFO", None) or not getattr(image, "VS_FIXEDFILEINFO", None):
        problems.append("version: the record cannot be read")
        return {}
    key = image.VS_VERSIONINFO[0].Key.decode("ascii", "replace")
    if key != "VS_VERSION_INFO":
        problems.append(f"version: root key is {key!r}")
        return {}
    fixed = image.VS_FIXEDFILEINFO[0]
    if fixed.Signature != 0xFEEF04BD:
        problems.append("version: fixed part has no signature")
    expected = {
        "file version": ((fixed.FileVersionMS, fixed.FileVersionLS), (0x10000, 0)),
        "product version": ((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x10000, 0)),
        "flags mask": (fixed.FileFlagsMask, 0x3F),
        "flags": (fixed.FileFlags, 0),
        "operating system": (fixed.FileOS, 4),
        "file type": (fixed.FileType, 1),
        "file subtype": (fixed.FileSubtype, 0),
        "file date": ((fixed.FileDateMS, fixed.FileDateLS), (0, 0)),
    }
    for what, (actual, wanted) in expected.items():
        if actual != wanted:
            problems.append(f"version: {what} is {actual}, expected {wanted}")
    strings = {}
    order = []
    translation = None
    for info in image.FileInfo[0] if getattr(image, "FileInfo", None) else []:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                table_key = table.LangID.decode("ascii", "replace")
                if table_key != "040904E4":
                    problems.append(f"version: string table {table_key!r}, expected '040904E4'")
                for entry_key, value in table.entries.items():
                    order.append(entry_key.decode("utf-8"))
                    strings[entry_key.decode("utf-8")] = value.decode("utf-8").rstrip("\0")
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                words = var.entry.get(b"Translation")
                if words:
                    translation = tuple(int(word, 16) for word in words.split())
    if order != VERSION_STRINGS:
        problems.append(f"version: strings {order}, expected {VERSION_STRINGS}")
    for key, wanted in [("FileDescription", "Velmora"), ("FileVersion", "1.0.0.0"), ("ProductName", "Velmora"),
                        ("ProductVersion", "1.0.0.0")]:
        if strings.get(key) != wanted:
            problems.append(f"version: {key} is {strings.get(key)!r}, expected {wanted!r}")
    program_id = strings.get("ProgramID", "")
    labels = program_id.split(".")
    if len(labels) != 3 or not all(labels) or labels[-1] != "Velmora":
        problems.append(f"version: ProgramID {program_id!r} is not three labels ending in the product name")
    if translation != (0x0409, 0x04E4):
        problems.append(f"version: translation {translation}, expected (0x0409, 0x04E4)")
    return strings


def check_icons(found, problems):
    group = found.get((14, "MAINICON", ENGLISH_US))
    if group is None:
        problems.append("icon: no icon group MAINICON in language 1033")
        return []
    reserved, kind, count = struct.unpack_from("<HHH", group)
    if (reserved, kind, count) != (0, 1, 5):
        problems.append(f"icon: group header {(reserved, kind, count)}, expected (0, 1, 5)")
    wanted = {1: (16, "bitmap"), 2: (24, "bitmap"), 3: (32, "bitmap"), 4: (48, "bitmap"), 5: (256, "png")}
    seen = []
    for i in range(count):
        width, height, _, _, planes, bits, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        image = found.get((3, image_id, ENGLISH_US))
        if image is None:
            problems.append(f"icon: image {image_id} missing")
            continue
        if len(image) != size:
            problems.append(f"icon: image {image_id} is {len(image)} bytes, the group says {size}")
        if planes != 1 or bits != 32:
            problems.append(f"icon: image {image_id} has {planes} planes, {bits} bits")
        if image_id not in wanted or wanted[image_id][0] != width or width != height:
            problems.append(f"icon: image {image_id} is {width}x{height}")
            continue
        if wanted[image_id][1] == "png":
            if image[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack_from(">II", image, 16) != (256, 256):
                problems.append(f"icon: image {image_id} is no 256x256 PNG")
        else:
            header, w, h, plane_count, depth = struct.unpack_from("<IiiHH", image)
            mask = ((w + 31) // 32) * 4 * w
            if (header, w, h, plane_count, depth) != (40, width, 2 * width, 1, 32) or len(image) != 40 + 4 * w * w + mask:
                problems.append(f"icon: image {image_id} is no {width}x{width} 32-bit bitmap with mask")
        seen.append(f"{width}x{height} {wanted[image_id][1]}")
    return seen


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        image = pefile.PE(argv[1])
    except (OSError, pefile.PEFormatError) as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 2
    if image.OPTIONAL_HEADER.Magic != 0x10B:
        print(f"{argv[1]}: not a 32-bit (PE32) image", file=sys.stderr)
        return 2
    problems = []
    subsystem, machine = image.OPTIONAL_HEADER.Subsystem, image.FILE_HEADER.Machine
    if subsystem != 2:
        problems.append(f"subsystem {subsystem}, expected 2 (Windows GUI)")
    if machine != 0x14C:
        problems.append(f"machine {machine:#x}, expected 0x14c (i386)")
    found = resources(image)
    manifest = found.get((24, 1, ENGLISH_US))
    if manifest is None:
        problems.append("manifest: no resource type 24, ID 1 in language 1033")
    else:
        check_manifest(manifest.decode("utf-8"), problems)
    strings = {}
    if (16, 1, ENGLISH_US) not in found:
        problems.append("version: no resource type 16, ID 1 in language 1033")
    else:
        strings = check_version(image, problems)
    icons = check_icons(found, problems)
    form = found.get((10, "TFORM2", ENGLISH_US))
    if form is None or not form.startswith(b"TPF0"):
        problems.append("TFORM2: no form description resource starting with TPF0")

    print(f"resources: manifest {'present' if manifest else 'missing'}; version "
          f"{strings.get('FileVersion', '?')} ({strings.get('ProgramID', '?')}); MAINICON {', '.join(icons)}; "
          f"TFORM2 {len(form) if form else 0} bytes")
    if problems:
        for problem in problems:
            print(f"  problem: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
