#!/usr/bin/env bash
# The real Windows program under Wine, on a virtual display of its own,
# against a chapter server this script starts and whose log it reads:
#   - the shipped program, lying beside a StartUp folder, copies it into the
#     user's roaming folder at start, attributes kept;
#   - the window "Тальмерин" opens with a frame around the client area the
#     form gives;
#   - a click on the third chapter's button makes the server receive exactly
#     one request for /Nav3.html, and the header "Содержание" is drawn
#     selected instead of "Оглавление";
#   - a press on "Оглавление" brings the chapter buttons back;
#   - Alt+F4 ends the process with exit code 0;
#   - runs closed with Alt+F4 while the page slides (CLOSE_ROUNDS of them,
#     8 by default) each end with 0, promptly;
#   - a third run with the keyboard alone: after Tab x3 and Enter the chapter
#     loads and the main window keeps the focus; one Tab more gives it to the
#     browser control's window (the system's focus is that window or one
#     inside it, as the probe reads it), the accent runs along the page's
#     whole top edge and the page area stays as it was; Ctrl+Tab brings the focus back to the main window and the
#     chapter buttons back.
# Wine on Debian has no HTML renderer, so the chapter page itself is never
# painted: the requests and the window's own drawing are what is checked.
#
#   reader-smoke-wine.sh <wine-run> <Velmora.exe> <book directory> <port> <focus-probe.exe>
#
# Exit 77 (skipped) only when a tool is missing or the chapter port cannot be
# bound; every other problem fails with its reason.
#
# Environment:
#   SCREENSHOT_DIR  when set, the table of contents is saved there as
#                   windows-contents.png and the reader page with chapter 3
#                   as windows-chapter-3.png
set -uo pipefail

wine_run=$1
exe=$2
book=$3
port=$4
probe=$5
shot_dir=${SCREENSHOT_DIR:-}

here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=scripts/lib.sh
. "$here/../../../scripts/lib.sh" || exit 1
# shellcheck source=tests/system/lib/wine.sh
. "$here/../lib/wine.sh" || exit 1

velmora_test_begin reader_pid server_pid xvfb_pid

velmora_test_need Xvfb xdotool import convert compare
[[ -x $wine_run ]] || velmora_test_fail "no Wine runner at $wine_run"
[[ -f $exe ]] || velmora_test_fail "no program at $exe"
[[ -f $probe ]] || velmora_test_fail "no focus probe at $probe"
python=""
velmora_python_with 'import Xlib' python || velmora_test_skip "python3 with Xlib (python3-xlib) is not installed"
# Client coordinates in units, which are pixels at 96 DPI, from the form.
form_geometry || velmora_test_fail "the form's layout cannot be read"

# ------------------------------------------------------------ chapter server
# The book server the installed package runs, so that its log tells exactly
# which pages were asked for.
velmora_test_serve_book "$book" "$port" "$work/server.log" server_pid READER_SMOKE_OWN_NETWORK "$0" "$@"
requested_paths() { velmora_requested_paths "$work/server.log"; }
page_paths() { requested_paths | grep -vxF /favicon.ico; }

# ------------------------------------------------------------ virtual display
velmora_start_display 1024x768x24 xvfb_pid || velmora_test_fail "the virtual display did not start"
unset XAUTHORITY
# The prefix's server starts again on this display (CTest runs this test
# alone). Wine makes its sockets in the wineserver, so in a network of this
# test's own the server must run there too: it stays until the end.
if [[ -n ${READER_SMOKE_OWN_NETWORK:-} ]]; then
    velmora_wine_restart_server --persistent "$wine_run"
    stop_own_server() { "$wine_run" wineserver -k >/dev/null 2>&1; }
    velmora_test_at_end stop_own_server
else
    velmora_wine_restart_server "$wine_run"
fi

# ------------------------------------------------------------ the program
start_reader() {
    "$wine_run" "$exe" >"$work/reader.log" 2>&1 &
    reader_pid=$!
}
window=""
wait_window() {
    screen_wait_window "$reader_pid" Тальмерин 90 window && return 0
    velmora_alive "$reader_pid" || velmora_test_fail "the program ended before its window appeared"
    velmora_test_fail "no visible window titled Тальмерин within 90 s"
}
reader_gone() { ! velmora_alive "$reader_pid"; }
# Waits for the program's end; its exit code, or 124 after the seconds given.
exit_code_within() {
    velmora_wait_for "$1" reader_gone || return 124
    wait "$reader_pid"
    local status=$?
    reader_pid=""
    return $status
}

# The shipped program as installed beside a StartUp folder: a read-only,
# hidden file in a subfolder, which the first start copies into the user's
# roaming application-data folder with its attributes.
app=$work/app
mkdir -p "$app/StartUp/velmora-smoke" || velmora_test_fail "cannot make $app"
cp "$exe" "$app/" || velmora_test_fail "cannot copy $exe"
exe=$app/$(basename "$exe")
printf 'kept as shipped\r\n' >"$app/StartUp/velmora-smoke/notes.txt"
win_path() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Wine keeps "hidden" in the file's extended attributes and reads
# "read-only" from the missing write permission.
if ! "$wine_run" cmd /c attrib +h "$(win_path "$app/StartUp/velmora-smoke/notes.txt")" >/dev/null 2>&1 ||
    ! chmod a-w "$app/StartUp/velmora-smoke/notes.txt"; then
    velmora_test_fail "cannot set the attributes of the StartUp file"
fi
appdata=$("$wine_run" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
roaming=$("$wine_run" winepath -u "$appdata" 2>/dev/null | tr -d '\r')
[[ -n $roaming && -d $roaming ]] || velmora_test_fail "the prefix's roaming folder cannot be found ($appdata)"
# The copy is read-only: writable first, then gone, before the run and after it.
forget_copy() { chmod -R u+w "$roaming/velmora-smoke" 2>/dev/null && rm -rf "${roaming:?}/velmora-smoke"; }
forget_copy
velmora_test_at_end forget_copy

start_reader
wait_window

copied=$roaming/velmora-smoke/notes.txt
cmp -s "$app/StartUp/velmora-smoke/notes.txt" "$copied" ||
    velmora_test_fail "the start-up copy did not bring StartUp\\velmora-smoke\\notes.txt into $appdata"
attributes=$("$wine_run" cmd /c attrib "$appdata\\velmora-smoke\\notes.txt" 2>/dev/null | tr -d '\r')
[[ ${attributes:0:11} == *R* && ${attributes:0:11} == *H* ]] ||
    velmora_test_fail "the copied file lost its attributes: $attributes"
printf '%s\n' 'start-up copy: StartUp\velmora-smoke\notes.txt arrived in the roaming folder, read-only and hidden'

# Wine draws the frame itself: the client area sits inside the window,
# below the caption, with equal borders left, right and below.
width=0 height=0
screen_window_size "$window" width height || velmora_test_fail "the window's size cannot be read"
border=$(((width - FORM_WIDTH) / 2))
top=$((height - FORM_HEIGHT - border))
((width > FORM_WIDTH && height > FORM_HEIGHT && border >= 0 && top > border)) ||
    velmora_test_fail "the window is ${width}x${height}: no frame around a ${FORM_WIDTH}x${FORM_HEIGHT} client area"
echo "window ${width}x${height}: client area ${FORM_WIDTH}x${FORM_HEIGHT} at ($border, $top)"

# What is looked at, in the screenshot's pixels.
PAGE=$(form_page_region "$border" "$top")
# The bottom rows of the page headers, where the selected one is marked,
# less the ends where Wine rounds the header's edge.
FIRST_HEADER=$(form_header_mark 1 "$border" "$top" 2)  # "Оглавление"
SECOND_HEADER=$(form_header_mark 2 "$border" "$top" 2) # "Содержание"
readonly PAGE FIRST_HEADER SECOND_HEADER
click_at() { screen_click "$window" $((border + $1)) $((top + $2)); }

shot() { screen_shot "$window" "$1"; }
face() { screen_face "$@"; }
page_difference() { screen_difference "$1" "$2" "$PAGE"; }
# Two screenshots in a row that agree on the page area; the last one stays.
settled() { screen_wait_settled "$1" "$window" "$PAGE" "$2"; }
# page_left BEFORE FILE: a screenshot, kept in FILE, whose page area differs
# from BEFORE's as a slide to the other page makes it.
page_left() { shot "$2" && (($(page_difference "$1" "$2") > 1000)); }

# ------------------------------------------------------------ table of contents
xdotool mousemove --window "$window" $((border + FORM_BUTTON_X[0])) $((top + FORM_HEIGHT - 10))
contents=$work/contents.png
settled 30 "$contents" || velmora_test_fail "the table of contents did not settle"
selected_face=$(face "$contents" "$FIRST_HEADER")
plain_face=$(face "$contents" "$SECOND_HEADER")
[[ -n $selected_face && $selected_face != "$plain_face" ]] ||
    velmora_test_fail "the two page headers look alike at start ($selected_face): none is drawn selected"
[[ $(requested_paths | wc -l) -eq 0 ]] || velmora_test_fail "pages requested before any chapter was chosen: $(requested_paths | tr '\n' ' ')"

# ------------------------------------------------------------ chapter 3
click_at "${FORM_BUTTON_X[2]}" "${FORM_BUTTON_Y[2]}"
page_requested() { [[ -n $(page_paths) ]]; }
velmora_wait_for 30 page_requested || velmora_test_fail "choosing chapter 3 sent no request for /Nav3.html"
first=$(page_paths | head -n 1)
[[ $first == /Nav3.html ]] || velmora_test_fail "choosing chapter 3 requested $first, not /Nav3.html"

chapter=$work/chapter-3.png
# The slide has begun once the page area has left the table of contents,
# and is over once it stands still.
velmora_wait_for 30 page_left "$contents" "$chapter" ||
    velmora_test_fail "the page area still shows the table of contents 30 s after the click (see $chapter)"
settled 30 "$chapter" || velmora_test_fail "the reader page did not settle after the slide"
[[ $(face "$chapter" "$SECOND_HEADER") == "$selected_face" && $(face "$chapter" "$FIRST_HEADER") == "$plain_face" ]] ||
    velmora_test_fail "the header \"Содержание\" is not drawn selected on the reader page (see $chapter)"
(($(page_difference "$contents" "$chapter") > 1000)) || velmora_test_fail "the chapter buttons are still shown after the slide (see $chapter)"

# ------------------------------------------------------------ back
click_at "${FORM_HEADER_X[0]}" "$FORM_HEADER_Y"
back=$work/back.png
buttons_back() { shot "$back" && (($(page_difference "$contents" "$back") <= 100)); }
velmora_wait_for 10 buttons_back || velmora_test_fail "the chapter buttons did not come back after the press on \"Оглавление\" (see $back)"
[[ $(face "$back" "$FIRST_HEADER") == "$selected_face" ]] || velmora_test_fail "the header \"Оглавление\" is not drawn selected after going back"

# ------------------------------------------------------------ close
xdotool key --clearmodifiers alt+F4
exit_code_within 30
status=$?
((status != 124)) || velmora_test_fail "the program is still running 30 s after Alt+F4"
((status == 0)) || velmora_test_fail "the program exited with code $status after its window was closed"

nav3=$(requested_paths | grep -cxF /Nav3.html)
[[ $nav3 -eq 1 ]] || velmora_test_fail "the server received $nav3 requests for /Nav3.html, not exactly one"
others=$(page_paths | grep -vxF /Nav3.html | tr '\n' ' ')
[[ -z $others ]] || velmora_test_fail "pages other than chapter 3 were requested: $others"

# ------------------------------------------------------------ closed during the slide, again and again
# Alt+F4 goes to whatever window has the keyboard, so the rig presses it the
# way a person does: once the window has the keyboard (it looks active). A
# run that is still there afterwards is asked once more the way a window
# manager asks (WM_DELETE_WINDOW): if that ends it, the key never reached the
# program; if not, the program did not end when closed. Both fail the test,
# each with its own reason.
close_rounds=${CLOSE_ROUNDS:-8}
send_close=$here/../lib/send_close.py
has_keyboard() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]; }
slowest=0
for ((round = 1; round <= close_rounds; round++)); do
    start_reader
    wait_window
    settled 30 "$work/round.png" || velmora_test_fail "round $round: the table of contents did not settle"
    velmora_wait_for 10 has_keyboard || velmora_test_fail "round $round: the window never got the keyboard (focus: $(xdotool getwindowfocus 2>&1))"
    click_at "${FORM_BUTTON_X[0]}" "${FORM_BUTTON_Y[0]}"
    xdotool key --clearmodifiers alt+F4
    closed=$(velmora_now_ms)
    exit_code_within 15
    status=$?
    if ((status == 124)); then
        focus=$(xdotool getwindowfocus 2>&1)
        "$python" "$send_close" "$window" 2>"$work/send-close.log"
        exit_code_within 15
        status=$?
        ((status == 124)) && velmora_test_fail "round $round: the program did not end, neither after Alt+F4 during the slide nor after a close request (keyboard focus: $focus, window $window)"
        velmora_test_fail "round $round: Alt+F4 during the slide did not reach the program (keyboard focus: $focus, window $window); a close request then ended it with $status"
    fi
    ((status == 0)) || velmora_test_fail "round $round: the program exited with code $status when closed during the slide"
    took=$(($(velmora_now_ms) - closed))
    ((took > slowest)) && slowest=$took
done
echo "closed during the slide $close_rounds times: exit code 0 each time, within $slowest ms"

# ------------------------------------------------------------ the keyboard alone
start_reader
wait_window
settled 30 "$work/third.png" || velmora_test_fail "the third run's table of contents did not settle"
focus_is() { [[ $("$wine_run" "$probe" 2>/dev/null | tr -d '\r') == "$1"* ]]; }
# The page's focus mark: the accent along the strip's whole bottom edge,
# where otherwise only the selected header is marked; the page area keeps its
# pixels.
STRIP_BOTTOM=$(form_strip_bottom "$border" "$top")
readonly STRIP_BOTTOM
framed() { shot "$1" && (($(screen_colour_count "$1" "$STRIP_BOTTOM" "${selected_face#\#}") >= FORM_WIDTH * 2 - 8)); }
requested_before=$(page_paths | wc -l)
for _ in 1 2 3; do xdotool key --clearmodifiers Tab; done
xdotool key --clearmodifiers Return
third_requested() { (($(page_paths | wc -l) > requested_before)); }
velmora_wait_for 30 third_requested || velmora_test_fail "Tab x3 and Enter sent no request for a chapter"
[[ $(page_paths | tail -n 1) == /Nav3.html ]] || velmora_test_fail "Tab x3 and Enter requested $(page_paths | tail -n 1), not /Nav3.html"
velmora_wait_for 10 page_left "$work/third.png" "$work/unframed.png" ||
    velmora_test_fail "the page area still shows the table of contents 10 s after the chapter was requested (see $work/unframed.png)"
settled 10 "$work/unframed.png" || velmora_test_fail "the reader page did not settle after Enter"
velmora_wait_for 10 focus_is window || velmora_test_fail "after Enter the main window does not have the focus: $("$wine_run" "$probe")"
framed "$work/unframed.png" && velmora_test_fail "the strip marks the page as having the keys before it has them (see $work/unframed.png)"
xdotool key --clearmodifiers Tab
velmora_wait_for 10 focus_is control || velmora_test_fail "after Tab the browser control's window does not have the focus: $("$wine_run" "$probe")"
echo "after Tab: $("$wine_run" "$probe" | tr -d '\r')"
velmora_wait_for 10 framed "$work/framed.png" || velmora_test_fail "the strip does not mark the page as having the keys after Tab (see $work/framed.png)"
moved=$(page_difference "$work/unframed.png" "$work/framed.png")
((moved == 0)) || velmora_test_fail "the page area changed $moved pixels when the page took the focus (see $work/unframed.png, $work/framed.png)"
xdotool key --clearmodifiers ctrl+Tab
velmora_wait_for 10 focus_is window || velmora_test_fail "after Ctrl+Tab the main window does not have the focus: $("$wine_run" "$probe")"
velmora_wait_for 10 buttons_back || velmora_test_fail "Ctrl+Tab did not bring the chapter buttons back (see $back)"
xdotool key --clearmodifiers alt+F4
exit_code_within 30
status=$?
((status == 0)) || velmora_test_fail "the keyboard run ended with code $status after Alt+F4"
echo "keyboard alone: the focus went into the browser control's window and back"

if [[ -n $shot_dir ]]; then
    if ! mkdir -p "$shot_dir" || ! cp "$contents" "$shot_dir/windows-contents.png" ||
        ! cp "$chapter" "$shot_dir/windows-chapter-3.png"; then
        velmora_test_fail "cannot save screenshots in $shot_dir"
    fi
fi
echo "Windows reader smoke test under Wine passed"
