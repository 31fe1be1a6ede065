# Builds that more than one script needs. Needs messages.sh.
# shellcheck shell=bash

# velmora_build_host_tools DIR JOBS: builds in DIR, for this machine, the
# form description compiler formtext2bin (a cross build runs it to turn the
# forms into resources) and formlayout (the main window's layout, for the
# tests and scripts that click into the window; form.sh). They are then
# DIR/formtext2bin and DIR/formlayout.
velmora_build_host_tools() {
    local _dir=$1 _jobs=$2 _tool
    velmora_step "host tools ($_dir)"
    cmake -S "$VELMORA_ROOT" -B "$_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WITH_GTK=OFF \
        -DVELMORA_BUILD_TESTS=OFF >/dev/null || {
        velmora_say "host configure failed"
        return 1
    }
    cmake --build "$_dir" -j "$_jobs" --target formtext2bin formlayout || {
        velmora_say "the host tools failed to build"
        return 1
    }
    for _tool in formtext2bin formlayout; do
        [[ -x $_dir/$_tool ]] || {
            velmora_say "no host $_tool at $_dir/$_tool"
            return 1
        }
    done
}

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

# velmora_ctest_failures DIR: names the tests that failed in the last
# velmora_ctest run in DIR, each with its failure lines and the end of its
# output. A long run's log is often seen only from its end; this puts the
# failures there.
velmora_ctest_failures() {
    local _dir=$1 _name _section
    local _failed=$_dir/Testing/Temporary/LastTestsFailed.log _log=$_dir/Testing/Temporary/LastTest.log
    [[ -s $_failed ]] || return 0
    printf '\nfailed in %s:\n' "$_dir"
    while IFS=: read -r _ _name; do
        _section=$(awk -v name="$_name" '
            index($0, " Test: " name) && substr($0, index($0, " Test: ") + 7) == name { on = 1 }
            on { print }
            on && index($0, "\"" name "\" end time") == 1 { on = 0 }
        ' "$_log")
        printf -- '---- %s: what it reported\n' "$_name"
        grep -m 20 -E 'FAILED|Failure|[Ee]rror|Expected|Which is|Value of' <<<"$_section"
        printf -- '---- %s: the end of its output\n' "$_name"
        tail -n 25 <<<"$_section"
    done <"$_failed"
}

# What every Windows cross build makes: the program, its test binaries and
# the probes its end-to-end tests use.
VELMORA_WINDOWS_TARGETS=(velmora velmora_tests velmora_windows_tests velmora_win32_tests velmora_windows_a11y_tests
    velmora_binding_tests velmora_focus_probe velmora_dpi_probe)

# velmora_windows_build DIR TOOLCHAIN HOST_DIR JOBS: configures and builds in
# DIR a Release cross build of the program with its tests, with the
# toolchain file TOOLCHAIN and the form compiler HOST_DIR/formtext2bin. The
# program is built as it ships (stripped) whatever else the tree holds.
velmora_windows_build() {
    local _dir=$1 _toolchain=$2 _host=$3 _jobs=$4 _launcher=()
    command -v ccache >/dev/null 2>&1 &&
        _launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$VELMORA_ROOT" -B "$_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$_toolchain" \
        -DVELMORA_FORMTEXT2BIN="$_host/formtext2bin" "${_launcher[@]}" >/dev/null || {
        velmora_say "cross configure failed ($_dir)"
        return 1
    }
    cmake --build "$_dir" -j "$_jobs" --target "${VELMORA_WINDOWS_TARGETS[@]}" || {
        velmora_say "the Windows build failed ($_dir)"
        return 1
    }
}
