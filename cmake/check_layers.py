#!/usr/bin/env python3
"""Fails when an include points up the layers, across backends, or closes a
cycle between folders.

Usage: check_layers.py SOURCE_DIR

Layers, lowest first; each may include itself and what lies below it:
  base -> platform -> core -> description -> controls -> forms -> shell -> program
Above the platform interface no file includes an OS or GUI toolkit header.
The system services (src/platform/system/) are the platform layer's one
place that sees the system: the file copy, the ANSI code page and the
module's data resources, one version per system, and WinApi.h, the one way
into the Windows SDK for every Windows file.

The core every backend shares (src/nativecore/: the queue, timers, error
guard) and the reader's rules over a web engine (src/readerpolicy/: the load
states, the page's decisions, the keys, the history) stand side by side on
the platform interface and include no system header; neither includes the
other. Backends implement the platform interface: they include base,
platform, the shared core, the reader's rules and their own folder. Tools, the fuzz target and the shared test
support stand beside the program and reach down to the description format;
a tool that lays out the program's window (formlayout) reaches the program
on the headless backend, as the fuzz target does; the tests may include
anything but the fuzz target. The book service stands apart: it needs the
error hierarchy and the text conversions of base alone, and its Windows entry
(src/bookservice/windows/) reaches the system through WinApi.h, like every
Windows file, and through nothing of a backend.

No file of the program names a backend: each platform's backend is linked in
by the build. A backend's headers are included only by that backend and by its
own tests; the headless backend, which the tests and the fuzz target run on,
is everyone's. A backend header that reaches no system header, itself or
through what it includes, is portable: any test may include it, since the
rules it holds are tested on every machine.
"""

import os
import re
import sys

ORDER = ["base", "platform", "core", "description", "controls", "forms", "shell", "program"]
BELOW = {layer: set(ORDER[: i + 1]) for i, layer in enumerate(ORDER)}

# Folder prefix (relative to the source dir) -> layer; the longest prefix wins.
FOLDERS = {
    "src/base/": "base",
    "src/platform/": "platform",
    "src/platform/system/": "system",
    "src/nativecore/": "nativecore",
    "src/readerpolicy/": "readerpolicy",
    "src/backends/": "backends",
    "src/toolkit/core/": "core",
    "src/toolkit/description/": "description",
    "src/toolkit/controls/": "controls",
    "src/toolkit/forms/": "forms",
    "src/toolkit/shell/": "shell",
    "src/program/": "program",
    "src/bookservice/": "bookservice",
    "tools/": "tools",
    "testsupport/": "testsupport",
    "fuzz/": "fuzz",
    "tests/": "tests",
}

ALLOWED = dict(BELOW)
ALLOWED["system"] = {"base", "platform", "system"}
ALLOWED["nativecore"] = {"base", "platform", "system", "nativecore"}
ALLOWED["readerpolicy"] = {"base", "platform", "readerpolicy"}
ALLOWED["backends"] = {"base", "platform", "system", "nativecore", "readerpolicy", "backends"}
ALLOWED["tools"] = set(ORDER) | {"nativecore", "readerpolicy", "backends", "tools"}
ALLOWED["testsupport"] = {"base", "core", "description", "testsupport"}
# The fuzz target reads onto the real controls, on the headless backend.
ALLOWED["fuzz"] = set(ORDER) | {"system", "nativecore", "readerpolicy", "backends", "testsupport", "fuzz"}
ALLOWED["tests"] = set(ORDER) | {"system", "nativecore", "readerpolicy", "backends", "testsupport", "tests",
                                 "bookservice"}
ALLOWED["bookservice"] = {"base", "bookservice"}

# The one system file the book service's Windows entry may include (the SDK,
# no windowing), and where.
SERVICE_SYSTEM_INCLUDES = ("src/platform/system/WinApi.h",)
SERVICE_WINDOWS_FOLDER = "src/bookservice/windows/"

# The backend that any test (and the fuzz target) may include.
BACKENDS_FOR_ALL_TESTS = ("headless",)

# The folders of each backend's own tests, which run where the backend does.
BACKEND_TEST_FOLDERS = {
    "gtk": ("tests/backends/gtk/",),
    "win32": ("tests/backends/win32/",),
}

# Where quoted includes are looked up after the including file's own folder.
INCLUDE_ROOTS = ["src", "testsupport", "tests"]

# System headers only a backend (or a test of one) may see.
SYSTEM_PREFIXES = ("gtk/", "gdk/", "glib", "gio/", "gobject/", "webkit2/", "cairo", "pango/", "libsoup/",
                   "X11/", "windows.h", "windowsx.h", "ole2.h", "olectl.h", "objbase.h", "ocidl.h", "oleauto.h",
                   "oleacc.h", "oaidl.h", "urlmon.h", "mshtmhst.h", "wrl/", "servprov.h", "shlobj.h", "exdisp.h", "mshtml.h", "gdiplus.h",
                   "commctrl.h", "unistd.h", "sched.h", "dlfcn.h", "sys/", "netinet/", "arpa/")

# The one way into the Windows SDK. <windows.h> turns names such as
# YieldProcessor, PeekMessage and GetObject into macros (which ones depends on
# the target: YieldProcessor only on i686), and those collide with our own
# methods. WinApi.h includes the SDK and takes the macros away; every Windows
# file includes it, and an SDK header only after it.
WINDOWS_API_HEADER = "src/platform/system/WinApi.h"
WINDOWS_SDK_HEADERS = ("windows.h", "windowsx.h", "winsock2.h", "ws2tcpip.h", "winsvc.h", "winhttp.h", "http.h",
                       "ole2.h", "olectl.h", "objbase.h", "ocidl.h", "oleauto.h", "oleacc.h", "oaidl.h", "urlmon.h",
                       "mshtmhst.h", "servprov.h", "shlobj.h", "shellapi.h", "exdisp.h", "mshtml.h", "gdiplus.h", "commctrl.h",
                       "winuser.h", "winbase.h", "wingdi.h", "winnt.h", "winreg.h", "objidl.h", "unknwn.h")

SCANNED = ("src", "tools", "fuzz", "tests", "testsupport")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    best = None
    for prefix, layer in FOLDERS.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else None


def backend_of(path):
    parts = path.split("/")
    return parts[2] if len(parts) > 3 and parts[:2] == ["src", "backends"] else None


def may_include_backend(path, layer, backend):
    """Whether a file outside the backends may include a header of that backend."""
    if layer not in ("tests", "fuzz", "tools"):
        return False
    if backend in BACKENDS_FOR_ALL_TESTS:
        return True
    return layer == "tests" and path.startswith(BACKEND_TEST_FOLDERS.get(backend, ()))


def reaches_system(root, path, seen):
    """Whether a file includes a system header, itself or through the files it
    includes (the standard library does not count)."""
    if path in seen:
        return seen[path]
    seen[path] = False  # an include cycle adds nothing
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if name.startswith(SYSTEM_PREFIXES) or name.lower() in WINDOWS_SDK_HEADERS:
                    seen[path] = True
                    break
                continue
            target = resolve(root, path, name)
            if target == WINDOWS_API_HEADER or (target and reaches_system(root, target, seen)):
                seen[path] = True
                break
    return seen[path]


def resolve(root, including, name):
    candidates = [os.path.join(os.path.dirname(including), name)] + [os.path.join(r, name) for r in INCLUDE_ROOTS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def source_files(root):
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def find_cycle(edges):
    """A folder cycle as a list of folders, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    errors = []
    folder_edges = {}
    system_reached = {}
    for path in source_files(root):
        layer = layer_of(path)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        windows_api_seen = path == WINDOWS_API_HEADER
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path}:{number}"
            kind, name = match.groups()
            if kind == "<" and name.lower() in WINDOWS_SDK_HEADERS and not windows_api_seen:
                errors.append(f"{where}: <{name}> is included before \"{WINDOWS_API_HEADER}\" (include that first)")
            if kind == "<":
                if layer not in ("system", "backends", "tests") and name.startswith(SYSTEM_PREFIXES):
                    errors.append(f"{where}: the {layer} layer includes the system header <{name}>")
                continue
            target = resolve(root, path, name)
            if target is None:
                continue
            if target == WINDOWS_API_HEADER:
                windows_api_seen = True
            target_layer = layer_of(target)
            if target_layer is None:
                errors.append(f'{where}: "{name}" lies outside every layer')
                continue
            if target_layer in ("system", "backends") and layer == "bookservice":
                if not (path.startswith(SERVICE_WINDOWS_FOLDER) and target in SERVICE_SYSTEM_INCLUDES):
                    errors.append(f'{where}: the book service reaches the system only through '
                                  f'{" and ".join(SERVICE_SYSTEM_INCLUDES)}, from {SERVICE_WINDOWS_FOLDER}: "{name}"')
            elif target_layer == "backends" and layer != "backends":
                if not may_include_backend(path, layer, backend_of(target)) \
                        and not (layer == "tests" and not reaches_system(root, target, system_reached)):
                    errors.append(f'{where}: only the {backend_of(target)} backend and its own tests include '
                                  f'"{name}" (it reaches a system header)')
            elif target_layer not in ALLOWED[layer]:
                errors.append(f'{where}: the {layer} layer includes "{name}" of the {target_layer} layer')
            elif layer == "backends" and target_layer == "backends" and backend_of(target) != backend_of(path):
                errors.append(f'{where}: one backend includes another: "{name}"')
            source_folder, target_folder = os.path.dirname(path), os.path.dirname(target)
            if source_folder != target_folder:
                folder_edges.setdefault(source_folder, set()).add(target_folder)
    cycle = find_cycle(folder_edges)
    if cycle:
        errors.append("folders include each other: " + " -> ".join(cycle))
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check_layers: {len(errors)} include(s) break the layering", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
