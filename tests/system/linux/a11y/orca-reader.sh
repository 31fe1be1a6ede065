#!/usr/bin/env bash
# The real reader with a real screen reader: Orca runs on the test's own
# accessibility bus with speech and braille off and writes what it would
# speak to its debug file; the keyboard alone (XTEST keys through xdotool,
# no mouse) walks the table of contents, opens the fourth chapter, moves
# into its page and reads, tries to go back before the first chapter,
# switches the page's caret off and on again with F7, and comes back to the
# table of contents and into the reader again. Everything Orca says, key
# echoes aside, must be the expected sequence, utterance for utterance:
# at no step does it name the drawing surface or an empty page.
#
#   orca-reader.sh <reader> <book directory> <port> [setting|by-hand]
#
# setting (the default): the desktop's screen reader setting is on
# (org.a11y.Status.ScreenReaderEnabled), as a desktop sets it. by-hand: it
# stays off, as when Orca is started from a terminal or a menu; the reader
# must find Orca by the listeners it registers and read the page all the same.
#
# Starts its own virtual display, window manager, session bus and
# accessibility bus. Exit 77 (skipped) only when a tool is missing or the
# port cannot be bound. ORCA_SPOKEN=<file> keeps the spoken lines there,
# ORCA_DEBUG=<file> all that Orca logged.
set -uo pipefail

reader=$(realpath "$1")
book=$2
port=$3
mode=${4:-setting}
[[ $mode == setting || $mode == by-hand ]] || { echo "orca-reader: unknown mode $mode" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
VELMORA_SCRIPT="orca-reader"
# shellcheck source=scripts/lib.sh
. "$here/../../../../scripts/lib.sh" || exit 1

velmora_test_need Xvfb openbox dbus-run-session xdotool orca
launcher=""
velmora_accessibility_bus_launcher launcher ||
    velmora_test_skip "the accessibility bus launcher (at-spi2-core) is not installed"

velmora_test_begin server_pid wm_pid xvfb_pid

# ------------------------------------------------------------ chapter server
velmora_test_serve_book "$book" "$port" "$work/server.log" server_pid ORCA_OWN_NETWORK "$0" "$@"

# ------------------------------------------------------------ the session
# Orca and the window manager keep settings, caches and state in the home
# folder: a fresh one each run, before either starts.
mkdir -p "$work/home" "$work/cache" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime

# ------------------------------------------------------------ display
velmora_start_display 1024x768x24 xvfb_pid || velmora_test_fail "the virtual display did not start"
velmora_start_window_manager "$work/wm.log" wm_pid || velmora_test_fail "the window manager did not start"

export WEBKIT_DISABLE_COMPOSITING_MODE=1
unset GDK_SCALE GDK_DPI_SCALE NO_AT_BRIDGE
# shellcheck disable=SC2016  # expanded by the inner shell
dbus-run-session -- bash -c '
    work=$1 reader=$2 launcher=$3 mode=$4
    "$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
    launcher_pid=$!
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
        >/dev/null 2>&1
    # What a desktop sets when its user switches the screen reader on; Orca
    # started by hand leaves it off.
    if [[ $mode == setting ]]; then
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
            variant:boolean:true >/dev/null 2>&1
    fi
    orca --replace -d speech -d braille -d braille-monitor --debug-file "$work/orca-debug.txt" \
        >"$work/orca.log" 2>&1 &
    orca_pid=$!
    # Orca registers its listeners on the bus before any window it should
    # hear. Nothing outside its process shows when it has (its debug file
    # is written in blocks), so this stays a wait of a fixed length.
    sleep 5
    "$reader" >"$work/reader.log" 2>&1 &
    reader_pid=$!
    window=""
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --name "^Тальмерин$" 2>/dev/null | head -n 1)
        [[ -n $window ]] && break
        sleep 0.1
    done
    rc=0
    if [[ -z $window ]]; then
        echo "the reader window did not appear"
        rc=1
    else
        xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
        # The steps pace the keys on purpose: what Orca says is told apart
        # step by step by its time, so each key leaves Orca the time to speak
        # before the next (and the new window before the first).
        sleep 2
        # The time of each step is kept beside the debug file of Orca, so
        # that what Orca said can be told apart step by step; what it said
        # before the first key belongs to the start.
        step() {
            echo "$(date +%H:%M:%S.%6N) - VELMORA STEP: $1" >>"$work/steps.txt"
            shift
            xdotool key --clearmodifiers "$@"
            sleep 1.5
        }
        echo "00:00:00.000000 - VELMORA STEP: start" >>"$work/steps.txt"
        step "Tab 1" Tab
        step "Tab 2" Tab
        step "Tab 3" Tab
        step "Tab 4" Tab
        step "Enter" Return
        sleep 4
        step "Tab into the page" Tab
        sleep 1
        step "Down 1" Down
        step "Down 2" Down
        step "Down 3" Down
        step "Alt+Left" alt+Left
        sleep 1
        step "Down 4" Down
        step "F7 off" F7
        step "F7 on" F7
        step "Ctrl+Tab" ctrl+Tab
        step "Shift+Tab" shift+Tab
        step "Ctrl+Shift+Tab" ctrl+shift+Tab
        step "Tab into the page again" Tab
        echo "$(date +%H:%M:%S.%6N) - VELMORA STEP: end" >>"$work/steps.txt"
        kill -0 "$reader_pid" 2>/dev/null || { echo "the reader is gone"; rc=1; }
        kill -0 "$orca_pid" 2>/dev/null || { echo "orca is gone"; rc=1; }
    fi
    kill "$reader_pid" "$orca_pid" 2>/dev/null
    sleep 1
    # Orca may take its time over a polite end.
    kill -KILL "$orca_pid" 2>/dev/null
    kill "$launcher_pid" 2>/dev/null
    wait
    exit $rc
' orca "$work" "$reader" "$launcher" "$mode"
rc=$?
# One utterance a line, without the voice settings Orca writes after it, and
# each step's mark as "== step".
# Orca's lines and the marks both begin with the time of day (a session that
# runs across midnight would sort wrongly; it lasts under a minute).
{ grep -a "SPEECH OUTPUT: '" "$work/orca-debug.txt" 2>/dev/null; cat "$work/steps.txt" 2>/dev/null; } |
    sort -s -k1,1 |
    sed -E "s/.* - VELMORA STEP: (.*)/== \1/; s/.*SPEECH OUTPUT: '//; s/' ?(\{.*\}|\[.*\]|None)?\$//" >"$work/spoken.txt"
[[ -n ${ORCA_SPOKEN:-} ]] && cp "$work/spoken.txt" "$ORCA_SPOKEN"
[[ -n ${ORCA_DEBUG:-} ]] && cp "$work/orca-debug.txt" "$ORCA_DEBUG"
echo "--- spoken ($mode) ---"
cat "$work/spoken.txt"
echo "---"
[[ $rc -eq 0 ]] || velmora_test_fail "the session failed (exit $rc)"

# What Orca says at each step, key echoes left out (Orca names the keys
# pressed; they tell nothing of the reader). Trailing blanks do not count.
# The page enters as a document named by the chapter; Down reads on from the
# heading's first line (its second, "проекции", since the heading wraps),
# Alt+Left on the first chapter says nothing and leaves the chapter where
# Down goes on reading, F7 is told as a notification.
expected=$(cat <<'END'
== start
Тальмерин frame.
Оглавление page tab.
== Tab 1
Зарождение и развитие мореплавания push button.
== Tab 2
Современные способы навигации push button.
== Tab 3
Радионавигационные средства определения места в море push button.
== Tab 4
Картографические проекции push button.
== Enter
Содержание page tab.
== Tab into the page
Картографические проекции document frame.
== Down 1
проекции
heading level 1
== Down 2
Глава 4. Как изобразить шар на плоском
== Down 3
листе.
== Alt+Left
== Down 4
Зачем нужны проекции
heading level 2
== F7 off
notification Курсор в тексте выключен.
== F7 on
notification Курсор в тексте включён.
== Ctrl+Tab
Оглавление page tab.
== Shift+Tab
Картографические проекции push button.
== Ctrl+Shift+Tab
Содержание page tab.
== Tab into the page again
Картографические проекции document frame.
== end
END
)
heard=$(sed -E 's/[[:space:]]+$//' "$work/spoken.txt" |
    grep -v -x -E "tab|return|down|left alt|left control|left shift|f7|left|Tab|Return|Down|F7" || true)
if [[ $heard != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$heard")
    velmora_test_fail "Orca did not say what a reader needs to hear at each step (diff above: - expected, + heard)"
fi
echo "the screen reader said, step by step, what a reader needs to hear ($mode)"
