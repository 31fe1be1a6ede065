# Builds and test runs that more than one script needs. Every tree is one of
# CMakePresets.json's, built by its workflow preset (configure, then build
# what that tree is for): default (build), asan, tsan, fuzz, host, win32 and
# win64 (build-NAME). A script's JOBS reaches the builds through
# CMAKE_BUILD_PARALLEL_LEVEL. Needs messages.sh.
# shellcheck shell=bash

# velmora_preset_dir PRESET: the tree the preset builds in.
velmora_preset_dir() {
    if [[ $1 == default ]]; then echo "$VELMORA_ROOT/build"; else echo "$VELMORA_ROOT/build-$1"; fi
}

# velmora_build_preset PRESET: configures and builds the preset's tree with
# its workflow. A compiler cache is used when one is installed and the
# caller has not chosen a launcher (it takes effect when a tree is new).
velmora_build_preset() {
    local _launcher=""
    command -v ccache >/dev/null 2>&1 && _launcher=ccache
    velmora_step "$1 ($(velmora_preset_dir "$1"))"
    (
        cd "$VELMORA_ROOT" &&
            CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$_launcher} \
                CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$_launcher} \
                cmake --workflow --preset "$1"
    ) || {
        velmora_say "the $1 build failed"
        return 1
    }
}

# velmora_build_host_tools: builds, for this machine, the form description
# compiler formtext2bin (a cross build runs it to turn the forms into
# resources) and formlayout (the main window's layout, for the tests and
# scripts that click into the window; form.sh). They are then in
# $(velmora_preset_dir host).
velmora_build_host_tools() { velmora_build_preset host; }

# velmora_ctest DIR JOBS [ARG...]: runs the tests built in DIR the way every
# script runs them, with a report of every test (velmora_ctest_report) from
# which velmora_report_skips lists the skipped ones. The list of failed tests
# and the report are this run's only: ctest leaves an old list in place when
# everything passes.
velmora_ctest() {
    local _dir=$1 _jobs=$2 _report
    shift 2
    velmora_ctest_forget "$_dir"
    _report=$(velmora_ctest_report "$_dir")
    (cd "$_dir" && ctest --output-on-failure -j "$_jobs" --timeout 600 --output-junit "$_report" "$@")
}

# velmora_ctest_report DIR: where velmora_ctest leaves its report of the
# tests built in DIR.
velmora_ctest_report() { realpath -m "$1/Testing/Temporary/velmora-tests.xml"; }

# velmora_ctest_forget DIR: what an earlier run of the tests in DIR left for
# the verdict goes, so that it is not reported with this run's.
velmora_ctest_forget() { rm -f "$1/Testing/Temporary/LastTestsFailed.log" "$(velmora_ctest_report "$1")"; }

# velmora_ctest_failures DIR: runs the tests that failed in the last
# velmora_ctest run in DIR once more, each with its output. A long run's log
# is often seen only from its end; this puts the failures there. The run
# must have what the tests need (a Windows tree: the script's Wine).
velmora_ctest_failures() {
    [[ -s $1/Testing/Temporary/LastTestsFailed.log ]] || return 0
    printf '\nfailed in %s, run once more with their output:\n' "$1"
    (cd "$1" && ctest --rerun-failed --output-on-failure --timeout 600)
}
