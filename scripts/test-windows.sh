#!/usr/bin/env bash
# Runs the Windows program and its tests where they run: cross-built with
# MinGW-w64, under Wine, through CTest.
#   - velmora_tests: every headless test, as on Linux;
#   - velmora_binding_tests: the web engine binding against a recording
#     stand-in for the browser control, inside the whole program;
#   - velmora_windows_tests: what only Windows has (code pages, file
#     attributes and times), the code page suite once per system locale;
#   - velmora_windows_a11y_tests: the real window's accessibility tree as an
#     Active Accessibility client reads it, on a virtual display of its own;
#   - velmora_win32_tests: the Windows backend itself (windows, timers,
#     wake-ups, message boxes, keys) on a virtual display of its own;
#   - velmora_reader_smoke_wine: the real Velmora.exe on a virtual display of
#     its own against a chapter server (tests/system/windows/reader-smoke-wine.sh);
#   - velmora_dpi_wine: its client area at 96, 120 and 144 DPI, read by a
#     DPI-aware probe (tests/system/windows/dpi-wine.sh);
#   - velmora_book_service_wine: the book service's request rules against
#     hostile requests, as on Linux;
#   - velmora_installer_wine: Velmora-Setup.exe from a silent install to a
#     silent uninstall in a fresh prefix of its own
#     (tests/system/windows/installer-wine.sh).
#
# Where the machine runs 32-bit code, these are the shipped build's own: the
# i686 Release tree scripts/build-windows.sh makes, with its stripped
# Velmora.exe, in a 32-bit prefix. Elsewhere (some kernels cannot execute
# 32-bit code, and the 32-bit Wine cannot start there) the same sources are
# built once more for x86-64 and run in a 64-bit prefix; the i686 tree is
# still built, so that every Windows source and test compiles for it. The run
# says which of the two it is.
#
# The trees are CMakePresets.json's: win32 (build-win32, the i686 tree),
# win64 (build-win64, the fallback tree) and host (build-host, the tools
# they run on this machine).
#
# Settings: JOBS (default: cores), SKIP_SETUP=1 to skip installing packages,
#           VELMORA_WINE_ARCH=win64 to take the fallback on any machine,
#           SCREENSHOT_DIR to keep the smoke test's screenshots,
#           CTEST_ARGS extra arguments for ctest (e.g. "-R Startup").
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"
WIN32_DIR=$(velmora_preset_dir win32)
WIN64_DIR=$(velmora_preset_dir win64)

seconds_since() { echo $(($(date +%s) - $1)); }
started=$(date +%s)

# ---- which Wine this machine runs
velmora_step "Wine"
arch=$(SKIP_SETUP=${SKIP_SETUP:-0} bash "$ROOT/scripts/setup-wine.sh" --arch) || velmora_die "Wine setup failed"
[[ $arch == win32 || $arch == win64 ]] || velmora_die "setup-wine.sh --arch answered \"$arch\", not win32 or win64"

# ---- the shipped program and its tests, for i686
JOBS=$JOBS SKIP_SETUP=${SKIP_SETUP:-0} bash "$ROOT/scripts/build-windows.sh" || velmora_die "the 32-bit Windows build failed"

if [[ $arch == win32 ]]; then
    BUILD_DIR=$WIN32_DIR
    kind="32-bit: the shipped i686 build in a 32-bit Wine prefix"
else
    BUILD_DIR=$WIN64_DIR
    if [[ ${VELMORA_WINE_ARCH:-} == win64 ]]; then
        why="taken by VELMORA_WINE_ARCH=win64"
    else
        why="this machine cannot execute 32-bit code"
    fi
    kind="the 64-bit fallback: an x86-64 build of the same sources in a 64-bit Wine prefix ($why; the i686 build and its tests were compiled, not run)"
    built=$(date +%s)
    velmora_build_preset win64 || velmora_die "the 64-bit Windows build failed"
    echo "built in $(seconds_since "$built") s"
fi
# A failure list or report left by an earlier run in the tree not used now
# would be reported with this run's.
velmora_ctest_forget "$WIN32_DIR"
velmora_ctest_forget "$WIN64_DIR"

velmora_step "Wine prefix ($BUILD_DIR/wineprefix)"
SKIP_SETUP=${SKIP_SETUP:-0} bash "$ROOT/scripts/setup-wine.sh" "$BUILD_DIR/wineprefix" || velmora_die "Wine setup failed"
# shellcheck disable=SC1091  # written by setup-wine.sh
. "$BUILD_DIR/wineprefix/velmora-wine.env"
echo "Windows tests: $kind"

# ---- a running Wine for the whole test run
# A persistent wineserver and a warm prefix before CTest: otherwise the
# services Wine starts with the first program inherit CTest's pipes, and
# CTest waits for them after the test has ended.
export WINEPREFIX=$BUILD_DIR/wineprefix WINEARCH WINELOADER WINEDEBUG=-all WINEDLLOVERRIDES=mscoree=
wineserver -p </dev/null >/dev/null 2>&1 &
stop_wine() { WINEPREFIX=$BUILD_DIR/wineprefix wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# On a display of its own: Wine's desktop process starts with the services
# and keeps the display it found. Started without one, it would stay without
# one, and the windowed tests could not make windows; this one ends with its
# display, and each windowed test brings the next.
bash "$ROOT/scripts/with-display.sh" "$WINELOADER" wineboot </dev/null >/dev/null 2>&1 ||
    velmora_die "the Wine prefix does not start"

velmora_step "tests under Wine ($kind)"
tested=$(date +%s)
# shellcheck disable=SC2086  # CTEST_ARGS is a list of words
velmora_ctest "$BUILD_DIR" "$JOBS" ${CTEST_ARGS:-} || {
    echo "tests under Wine took $(seconds_since "$tested") s"
    velmora_ctest_failures "$BUILD_DIR" || true
    velmora_report_skips windows "$(velmora_ctest_report "$BUILD_DIR")"
    velmora_die "tests under Wine failed"
}
echo "tests under Wine took $(seconds_since "$tested") s; the Windows part $(seconds_since "$started") s in all"
velmora_report_skips windows "$(velmora_ctest_report "$BUILD_DIR")"
echo "Windows tests passed: $kind"
