#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program Velmora.exe with MinGW-w64, with
# its test binaries in the same Release tree (scripts/test-windows.sh runs
# them under Wine), and checks the program: GUI subsystem, the DLLs and
# functions it imports, no dependency on the compiler's runtime DLLs, and its
# resources (manifest, version record, icon MAINICON, form description
# TFORM2). The tests compile for i686 on every machine, also where only a
# 64-bit Wine can run them.
#
# The trees are CMakePresets.json's: host (build-host: formtext2bin and
# formlayout for this machine), then win32 (build-win32).
#
# Settings: JOBS (default: cores), SKIP_SETUP=1 to skip installing packages.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS
PREFIX=i686-w64-mingw32
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"
BUILD_DIR=$(velmora_preset_dir win32)

# ---- tools
if [[ ${SKIP_SETUP:-0} != 1 ]]; then
    velmora_apt_install g++-mingw-w64-i686 binutils-mingw-w64-i686 librsvg2-bin icoutils python3 python3-pefile cmake ninja-build g++ \
        libgtest-dev ||
        velmora_die "the cross build's tools could not be installed"
fi

# ---- the form description compiler runs on this machine
velmora_build_host_tools || exit 1

# ---- the cross build, with the tests
velmora_build_preset win32 || velmora_die "the 32-bit Windows build failed"
EXE=$BUILD_DIR/Velmora.exe
[[ -f $EXE ]] || velmora_die "no $EXE after the build"

# ---- checks
velmora_step "checking $EXE"
headers=$($PREFIX-objdump -p "$EXE") || velmora_die "objdump cannot read $EXE"
problems=()

grep -q 'file format pei-i386' <<<"$($PREFIX-objdump -f "$EXE")" || problems+=("not a 32-bit x86 image")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || problems+=("subsystem is not Windows GUI (2)")

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -u)
for dll in KERNEL32.dll USER32.dll GDI32.dll gdiplus.dll ole32.dll OLEAUT32.dll SHELL32.dll; do
    grep -qix "$dll" <<<"$dlls" || problems+=("does not import $dll")
done
# Self-contained: no runtime DLL of the compiler may be needed beside it.
for dll in libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_sjlj-1.dll libwinpthread-1.dll; do
    grep -qix "$dll" <<<"$dlls" && problems+=("depends on $dll")
done
# Looked up at run time so the program starts before Windows 8.1.
grep -qix "shcore.dll" <<<"$dlls" && problems+=("imports shcore.dll (GetDpiForMonitor must be loaded dynamically)")

for function in CreateWindowExW PeekMessageW DispatchMessageW WaitMessage MessageBoxW SetWindowPos SetTimer \
    QueryPerformanceCounter GetModuleFileNameW GetModuleHandleExW VirtualQuery SHGetFolderPathW OleInitialize \
    CoCreateInstance GdiplusStartup _controlfp; do
    grep -Eq "[[:space:]]$function\$" <<<"$headers" || problems+=("does not import $function")
done

grep -q 'The .rsrc Resource Directory section' <<<"$headers" || problems+=("no resource directory")
# Shipped stripped: no symbol table, no debug sections.
sections=$($PREFIX-objdump -h "$EXE")
grep -q '\.debug_' <<<"$sections" && problems+=("carries debug sections (not stripped)")
symbols=$($PREFIX-objdump -t "$EXE" | grep -c '^\[' || true)
((symbols == 0)) || problems+=("carries $symbols symbols (not stripped)")
python=""
if velmora_python_with 'import pefile' python; then
    "$python" "$ROOT/tests/system/windows/check_exe.py" "$EXE" || problems+=("resources are not as they should be")
else
    problems+=("the resources cannot be checked: python3 with pefile (python3-pefile) is not installed")
fi

if ((${#problems[@]} > 0)); then
    printf 'build-windows: %s\n' "${problems[@]}" >&2
    exit 1
fi

size=$(stat -c %s "$EXE")
printf '\nbuild-windows: built %s (%s bytes)\n' "$EXE" "$size"
printf '  32-bit Windows GUI executable; imports: %s\n' "$(tr '\n' ' ' <<<"$dlls")"

# ---- the installer beside it: the reader, the book and the book service
JOBS=$JOBS bash "$ROOT/scripts/build-windows-installer.sh" "$BUILD_DIR" || exit 1
