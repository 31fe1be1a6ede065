# How a test script starts and ends: passed, skipped or failed. Every
# system test starts the same way and leaves the rest to the library:
#
#   velmora_test_begin reader_pid server_pid   # a work folder in $work; the
#                                              # exit trap velmora_test_finish
#   busy=()
#   velmora_test_stop_at_end "busy[@]"         # more processes to stop
#   velmora_test_at_end put_setting_back       # a function of the test's own
#
# When the script ends, however it ends, the processes whose ids those
# variables hold then are stopped, in the order named, then the functions
# run, in the order given; the work folder, and the tail of the logs in it,
# are kept only when the test failed. A test that must go on in a network
# of its own (its port is taken) calls velmora_test_own_network, which does
# all of that first. A skipped script's last line of output is "skipped:
# REASON", which is what a run's verdict lists (velmora_report_skips).
# Needs messages.sh, processes.sh and book-server.sh.
# shellcheck shell=bash

# CTest's status for a skipped test (the tests' SKIP_RETURN_CODE).
VELMORA_TEST_SKIPPED=77
VELMORA_TEST_WORK=${VELMORA_TEST_WORK:-}
VELMORA_TEST_STOPS=()
VELMORA_TEST_AT_END=()

velmora_test_skip() {
    echo "skipped: $*"
    exit "$VELMORA_TEST_SKIPPED"
}

# velmora_test_need TOOL...: skips the test when one of the tools is missing.
velmora_test_need() {
    local _tool
    for _tool in "$@"; do
        command -v "$_tool" >/dev/null || velmora_test_skip "$_tool is not installed"
    done
}

# velmora_test_need_display: skips the test when there is no X display.
velmora_test_need_display() {
    [[ -n ${DISPLAY:-} ]] || velmora_test_skip "no display"
}

velmora_test_fail() {
    echo "FAILED: $*"
    local _log
    for _log in "$VELMORA_TEST_WORK"/*.log; do
        [[ -s $_log ]] && tail -n 30 "$_log" | sed "s/^/$(basename "$_log" .log): /"
    done
    exit 1
}

# velmora_test_make_work: a fresh work folder for the test, in
# VELMORA_TEST_WORK.
velmora_test_make_work() {
    VELMORA_TEST_WORK=$(mktemp -d) || velmora_test_fail "no work folder"
}

# velmora_test_begin [VAR...]: a fresh work folder, in $work and
# VELMORA_TEST_WORK, and velmora_test_finish as the script's exit trap. The
# variables (empty until the test starts its processes) are the first
# velmora_test_stop_at_end.
# shellcheck disable=SC2120  # a test without processes names none
velmora_test_begin() {
    local _name
    velmora_test_make_work
    # shellcheck disable=SC2034  # the test's own
    work=$VELMORA_TEST_WORK
    VELMORA_TEST_STOPS=() VELMORA_TEST_AT_END=()
    for _name in "$@"; do
        [[ $_name == *"[@]" || -n ${!_name+set} ]] || printf -v "$_name" '%s' ""
    done
    velmora_test_stop_at_end "$@"
    trap velmora_test_finish EXIT
}

# velmora_test_stop_at_end VAR...: the processes whose ids the variables
# (an array as "NAME[@]") hold when the test ends are stopped then. A
# variable that is empty or unset then is passed over.
velmora_test_stop_at_end() { VELMORA_TEST_STOPS+=("$@"); }

# velmora_test_at_end FUNCTION...: runs the functions when the test ends,
# once its processes are stopped, each with the exit status as its argument
# (as velmora_test_finish has it).
velmora_test_at_end() { VELMORA_TEST_AT_END+=("$@"); }

# velmora_test_finish [STATUS]: the exit trap velmora_test_begin sets: stops
# the processes, runs the functions, and keeps the work folder only when
# STATUS (by default the script's exit status) is a failure. Called with 0
# before the script goes on elsewhere; the trap then finds nothing left.
velmora_test_finish() {
    local _status=${1:-$?} _name _pids=() _step
    for _name in "${VELMORA_TEST_STOPS[@]}"; do
        # shellcheck disable=SC2206  # process ids, one word each
        _pids+=(${!_name-})
    done
    velmora_stop "${_pids[@]}"
    for _step in "${VELMORA_TEST_AT_END[@]}"; do "$_step" "$_status"; done
    VELMORA_TEST_STOPS=() VELMORA_TEST_AT_END=()
    velmora_test_forget_work "$_status"
    VELMORA_TEST_WORK=""
}

# velmora_test_own_network GUARD_VAR SCRIPT [ARGS]: runs SCRIPT ARGS again
# in a network namespace of its own (velmora_own_network_command), after
# this run's velmora_test_finish. Returns (non-zero) only when that cannot be
# done; the caller then skips or fails.
velmora_test_own_network() {
    local _command=()
    velmora_own_network_command "$1" _command "${@:2}" || return 1
    velmora_say "going on in a network namespace of its own"
    velmora_test_finish 0
    exec "${_command[@]}"
}

# velmora_test_forget_work STATUS: the work folder goes, unless STATUS (the
# script's exit status) is a failure.
velmora_test_forget_work() {
    [[ -n $VELMORA_TEST_WORK && -d $VELMORA_TEST_WORK ]] || return 0
    if [[ $1 -ne 0 && $1 -ne $VELMORA_TEST_SKIPPED ]]; then
        echo "screenshots and logs kept in $VELMORA_TEST_WORK"
    else
        rm -rf "$VELMORA_TEST_WORK"
    fi
}

# velmora_test_serve_book BOOK_DIR PORT LOG PID_VAR GUARD_VAR SCRIPT [ARGS]:
# velmora_start_book_server for a test script, with its verdict: serving,
# PID_VAR is set. When another program holds the port (a chapter server
# someone left running, say), SCRIPT ARGS go on in a network of their own
# (velmora_test_own_network). Skips when a tool is missing or the port
# cannot be had; fails the test on any other problem.
velmora_test_serve_book() {
    local _book=$1 _port=$2 _log=$3 _pid_var=$4 _guard=$5 _why
    shift 5
    velmora_start_book_server "$_book" "$_port" "$_log" "$_pid_var" _why && return 0
    case $_why in
    taken)
        velmora_say "127.0.0.1:$_port is taken"
        velmora_test_own_network "$_guard" "$@"
        velmora_test_skip "127.0.0.1:$_port is taken by another program"
        ;;
    forbidden) velmora_test_skip "cannot bind 127.0.0.1:$_port: $(tail -n 1 "$_log")" ;;
    missing) velmora_test_skip "the book server is not installed" ;;
    refused) velmora_test_fail "the book folder $_book is refused" ;;
    *) velmora_test_fail "the chapter server did not start" ;;
    esac
}

# velmora_report_skips LABEL REPORT [LABEL REPORT]...: every test the JUnit
# reports (CTest's, see velmora_ctest_report, or a test binary's
# --gtest_output=xml; or a .txt list of "test: reason" lines) name as skipped, one line each, "LABEL: test: reason",
# with the reason the test gave; "skipped: none" when there is none. A run's
# verdict ends with this, so that no skip goes by unseen in a long log.
# Reports that do not exist (parts of the run that did not get so far) are
# passed over.
velmora_report_skips() {
    local _lines="" _found _line
    while (($# >= 2)); do
        _found=$(python3 "$VELMORA_ROOT/scripts/lib/skipped_tests.py" "$2") || _found="the report $2 cannot be read"
        while IFS= read -r _line; do
            [[ -n $_line ]] && _lines+="  $1: $_line"$'\n'
        done <<<"$_found"
        shift 2
    done
    if [[ -z $_lines ]]; then
        echo "skipped: none"
    else
        echo "skipped: $(printf '%s' "$_lines" | wc -l), each with the reason it gave:"
        printf '%s' "$_lines"
    fi
}
