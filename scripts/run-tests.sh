#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine, builds everything and runs every
# test: the unit and program tests (ctest, with the desktop and book server
# tests), the headless tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the native core's thread tests (message FIFO,
# wake-ups, the loop's thread) under ThreadSanitizer, the Debian package and
# the path a user takes with it, the
# form loader fuzzer for a minute, and the Windows program with its tests
# under Wine. Exits non-zero on any failure. The verdict at the end names
# every failed test and every skipped one, each with the reason it gave.
#
# Every tree is one of CMakePresets.json's, built by its workflow preset
# (cmake --workflow --preset NAME): default (build in the checkout), asan,
# tsan, fuzz, host, win32 and win64 (build-NAME).
#
# Settings: JOBS (default: cores), FUZZ_SECONDS (default 60),
#           SKIP_SETUP=1 to skip installing packages.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$JOBS
BUILD_DIR=$(velmora_preset_dir default)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
failures=()
# The parts of the package check that skipped, "part: reason" a line.
package_skips=$BUILD_DIR/package-skips.txt

if [[ ${SKIP_SETUP:-0} != 1 ]]; then
    velmora_step "dependencies"
    bash "$ROOT/scripts/setup-deps.sh" || velmora_die "setup failed"
fi

velmora_build_preset default || exit 1

velmora_step "tests"
# ctest runs the desktop tests too when the desktop backend was built; they
# bring their own virtual display.
velmora_ctest "$BUILD_DIR" "$JOBS" || failures+=("ctest")

velmora_step "form loader fuzzing (${FUZZ_SECONDS}s)"
sh "$ROOT/scripts/fuzz-form-loader.sh" "$FUZZ_SECONDS" || failures+=("fuzz-form-loader")

velmora_step "Debian package"
rm -f "$BUILD_DIR"/velmora_*.deb "$package_skips"
if (cd "$BUILD_DIR" && cpack); then
    VELMORA_SKIPS_FILE=$package_skips bash "$ROOT/tests/system/packaging/check-package.sh" "$BUILD_DIR"/velmora_*.deb ||
        failures+=("package")
else
    failures+=("cpack")
fi

# Sanitizer trees build only what they run, without the desktop backend.
# Each writes a report of its cases, for the skipped ones in the verdict; what
# earlier runs left in these trees goes first.
ASAN_DIR=$(velmora_preset_dir asan) TSAN_DIR=$(velmora_preset_dir tsan)
WIN32_DIR=$(velmora_preset_dir win32) WIN64_DIR=$(velmora_preset_dir win64)
asan_report=$ASAN_DIR/velmora-tests.xml
tsan_report=$TSAN_DIR/velmora-fifo-tests.xml
rm -f "$asan_report" "$tsan_report"
velmora_ctest_forget "$WIN32_DIR"
velmora_ctest_forget "$WIN64_DIR"
velmora_step "headless tests under AddressSanitizer and UndefinedBehaviorSanitizer"
velmora_build_preset asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        "$ASAN_DIR/tests/velmora_tests" --gtest_brief=1 --gtest_output="xml:$asan_report" || failures+=("asan/ubsan")
# The cases file permissions must bind for, which skip as root, as an
# unprivileged user (as ctest's velmora_tests_unprivileged does in the main tree).
if [[ -x $ASAN_DIR/tests/velmora_tests ]]; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        bash "$ROOT/tests/system/lib/run-unprivileged.sh" "$ASAN_DIR/tests/velmora_tests" 'StartupDeploymentPermissionTest.*'
    case $? in
    # The same reason skips the main tree's velmora_tests_unprivileged,
    # which the verdict lists.
    0 | 77) ;;
    *) failures+=("asan/ubsan unprivileged") ;;
    esac
fi

velmora_step "the native core's thread tests under ThreadSanitizer"
velmora_build_preset tsan &&
    TSAN_OPTIONS=halt_on_error=1 "$TSAN_DIR/tests/velmora_fifo_tests" --gtest_output="xml:$tsan_report" ||
    failures+=("tsan")

# The Windows program and its tests: the shipped 32-bit build, and its tests
# under Wine (scripts/test-windows.sh, which builds it with
# scripts/build-windows.sh).
velmora_step "Windows program and its tests under Wine"
JOBS="$JOBS" SKIP_SETUP="${SKIP_SETUP:-0}" bash "$ROOT/scripts/test-windows.sh" || failures+=("windows")

velmora_step "verdict"
# The failed tests run once more with their output (the Windows ones did so
# in test-windows.sh, under its Wine), then every skipped test with its
# reason, then the one-line verdict: the skips stay on the last screen.
if ((${#failures[@]} > 0)); then
    velmora_ctest_failures "$BUILD_DIR"
fi
echo
velmora_report_skips tests "$(velmora_ctest_report "$BUILD_DIR")" package "$package_skips" \
    asan/ubsan "$asan_report" tsan "$tsan_report" \
    windows-32-bit "$(velmora_ctest_report "$WIN32_DIR")" \
    windows-64-bit "$(velmora_ctest_report "$WIN64_DIR")"
if ((${#failures[@]} > 0)); then
    printf '\nrun-tests: FAILED: %s\n' "${failures[*]}" >&2
    exit 1
fi
printf '\nrun-tests: all passed\n'
