#!/usr/bin/env bash
# Builds the reader, serves the book's pages on this machine and starts the
# reader against them. Without a display it runs the reader on a virtual one,
# opens two chapters and leaves screenshots in a folder it names.
#
#   scripts/run-reader.sh
#
# Settings for this script (the reader itself takes none):
#   CHAPTER_HOST  host[:port] built into the reader (default localhost, port 80)
#   BUILD_DIR     build directory (default build-release in the checkout)
#   SHOT_DIR      screenshot folder when there is no display
#                 (default: screenshots/<date-time> in the build directory)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"
BUILD_DIR=${BUILD_DIR:-$ROOT/build-release}
CHAPTER_HOST=${CHAPTER_HOST:-localhost}
SERVER_PID=""
READER_PID=""
XVFB_PID=""

say() { velmora_say "$*"; }

# shellcheck disable=SC2317  # runs from the trap
cleanup() {
    velmora_stop "$READER_PID" "$XVFB_PID"
    if velmora_alive "$SERVER_PID"; then
        velmora_stop "$SERVER_PID"
        say "chapter server stopped"
    fi
}

trap cleanup EXIT INT TERM

# ---------------------------------------------------------------- dependencies
headless=0
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then headless=1; fi

say "installing dependencies (scripts/setup-deps.sh)"
"$ROOT/scripts/setup-deps.sh" || velmora_die "the packages the reader needs could not be installed"

# ---------------------------------------------------------------- build
say "building the reader in $BUILD_DIR (chapter host: $CHAPTER_HOST)"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF \
    -DCHAPTER_HOST="$CHAPTER_HOST" >/dev/null
cmake --build "$BUILD_DIR"
READER=$BUILD_DIR/Velmora
[[ -x $READER ]] || velmora_die "the build produced no $READER"
# Where to click, as the same build lays the window out.
export VELMORA_FORMLAYOUT=$BUILD_DIR/formlayout

# ---------------------------------------------------------------- chapter server
# The same server and configuration as the installed package's book service.
host=${CHAPTER_HOST%%:*}
port=80
if [[ $CHAPTER_HOST == *:* ]]; then port=${CHAPTER_HOST##*:}; fi

serves_book() { curl -fs -o /dev/null --max-time 2 "http://127.0.0.1:$port/Nav1.html"; }

case $host in
localhost | 127.0.0.1)
    server_log=$BUILD_DIR/chapter-server.log
    why=""
    velmora_start_book_server "$ROOT/book" "$port" "$server_log" SERVER_PID why || true
    case $why in
    "")
        say "serving $ROOT/book on http://$CHAPTER_HOST/ (127.0.0.1:$port; log: $server_log)"
        ;;
    taken)
        if serves_book; then
            say "port $port is taken by a server that already has the book's pages; using it"
        else
            velmora_die "port $port on 127.0.0.1 is already taken by another program, which does not serve the book.
Stop that program, or build for another port and serve there:
    CHAPTER_HOST=localhost:8080 $0"
        fi
        ;;
    forbidden)
        velmora_die "cannot serve the chapters on port $port: ports below 1024 need root.
Either run this script as root (sudo $0),
or build for an unprivileged port and serve there:
    CHAPTER_HOST=localhost:8080 $0"
        ;;
    *)
        cat "$server_log" >&2
        velmora_die "the chapter server on port $port did not start"
        ;;
    esac
    ;;
*)
    say "chapter host $host is not this machine: nothing is served here, the reader asks $host"
    ;;
esac

# ---------------------------------------------------------------- the reader
if [[ $headless -eq 0 ]]; then
    say "starting the reader; the chapter server stops when it exits"
    set +e
    "$READER"
    status=$?
    set -e
    say "the reader exited with code $status"
    exit "$status"
fi

SHOT_DIR=${SHOT_DIR:-$BUILD_DIR/screenshots/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$SHOT_DIR"
say "no display: running the reader on a virtual one (Xvfb)"
# The virtual display has no GPU; the engine must not try to composite. A
# value the user has set stays.
export WEBKIT_DISABLE_COMPOSITING_MODE=${WEBKIT_DISABLE_COMPOSITING_MODE:-1}
velmora_start_display 1024x768x24 XVFB_PID || velmora_die "the virtual display did not start"

# Starts the reader, chooses chapters, takes screenshots. Each screenshot
# waits for what it shows: the page area standing still, and for a chapter
# its page drawn (mostly the book's page colour).
take_screenshots() {
    local shots=$1 window="" s page previous
    "$READER" &
    READER_PID=$!
    if ! screen_wait_window "$READER_PID" Тальмерин 10 window; then
        import -window root "$shots/00-no-window.png" || true
        say "the reader's window did not appear"
        return 1
    fi
    # Places in units from the form, times the display's scale factor.
    s=${GDK_SCALE:-1}
    page="$((FORM_PAGE_WIDTH * s))x$((FORM_PAGE_HEIGHT * s))+0+$((FORM_PAGE_TOP * s))"
    press() { xdotool mousemove --window "$window" $(($1 * s)) $(($2 * s)) click 1; }
    # shellcheck disable=SC2317  # called by screen_wait_settled
    changed() { [[ -z $previous ]] || (($(screen_difference "$previous" "$1" "$page") > 1000)); }
    # shellcheck disable=SC2317  # called by screen_wait_settled
    chapter_drawn() { changed "$1" && (($(screen_colour_count "$1" "$page" FBFBF8) > FORM_PAGE_WIDTH * FORM_PAGE_HEIGHT * s * s / 2)); }
    # shot NAME [TEST]: once the page area stands still (and TEST accepts
    # it), the whole screen as NAME.png.
    shot() {
        local file=$shots/.window-$1.png
        screen_wait_settled 20 "$window" "$page" "$file" "${2:-}" || say "$1: the page area did not settle within 20 s"
        previous=$file
        import -window root "$shots/$1.png"
    }
    previous=""
    shot 01-contents
    press "${FORM_BUTTON_X[0]}" "${FORM_BUTTON_Y[0]}"
    shot 02-chapter-1 chapter_drawn
    press "${FORM_HEADER_X[0]}" "$FORM_HEADER_Y" # header "Оглавление"
    shot 03-back-to-contents changed
    press "${FORM_BUTTON_X[3]}" "${FORM_BUTTON_Y[3]}"
    shot 04-chapter-4 chapter_drawn
    rm -f "$shots"/.window-*.png
}

form_geometry || velmora_die "the form's layout cannot be read"
status=0
take_screenshots "$SHOT_DIR" || status=$?
say "screenshots are in $SHOT_DIR:"
ls -1 "$SHOT_DIR" >&2
exit "$status"
