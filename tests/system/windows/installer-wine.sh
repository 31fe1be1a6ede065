#!/usr/bin/env bash
# The Windows installer from install to uninstall, in a fresh Wine prefix of
# its own (the test suite's prefix is left alone), on a virtual display:
#   - a silent install (/S) ends with 0 and puts the reader, the book service,
#     the book, the uninstaller, the Start menu entry and the entry in the
#     list of installed programs in place; the service is registered to
#     start with the system under the Local Service account, and runs;
#   - the service's log was made by the service, not by the elevated install;
#   - the service serves the four chapters byte for byte as text/html on
#     127.0.0.1 and [::1] alike, and refuses paths outside the book, encoded
#     or not, and writing;
#   - a second install over the first ends with 0 and leaves one entry and
#     a running service;
#   - after the system starts again the service serves again by itself;
#   - the installed reader opens, its third chapter is asked of the service
#     exactly once (the service's log says so); while it is open a silent
#     install and a silent uninstall (in place, for its own exit code) end
#     with 4 and change nothing, the reader still running; Alt+F4 ends it
#     with 0;
#     its StartUp folder has been copied into the user's roaming folder,
#     where the user then leaves a file of their own;
#   - a silent uninstall ends with 0; the program folder, the Start menu
#     entry, the service, its registry keys and its log are gone and the
#     port is free, while the user's copies and file stay;
#   - with the port held by another program, a silent install ends with 3
#     and the service's log says the port is taken; uninstalling still works;
#   - with another user of the HTTP Server API registered on the port first
#     (http://+:<port>/ReportServer/), a silent install ends with 0 and the
#     four chapters are served through the HTTP Server API, and a request
#     from an address that is not loopback is refused (where the test may
#     add one: as root in a network of its own);
#   - with a link planted where the service's folder goes, a silent install
#     ends with 1, says why, and writes nothing through the link.
#
#   installer-wine.sh <Velmora-Setup.exe> <book directory> <port> <velmora_installer_probe.exe>
#
# The installer under test carries a StartUp folder with Velmora/Welcome.txt
# (tests/system/windows/installer/StartUp); the shipped one is the same without it.
# Exit 77 (skipped) only when a tool is missing or the port cannot be had.
#
# Environment:
#   SCREENSHOT_DIR  when set, the installed reader showing chapter 3 is saved
#                   there as windows-installed-chapter-3.png
set -uo pipefail

setup=$1
book=$2
port=$3
probe=$4
shot_dir=${SCREENSHOT_DIR:-}

here=$(dirname "${BASH_SOURCE[0]}")
root=$(cd "$here/../../.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh" || exit 1
# shellcheck source=tests/system/lib/wine.sh
. "$root/tests/system/lib/wine.sh" || exit 1

velmora_test_begin reader_pid holder_pid registrar_pid
# The prefix lives in the work folder, kept only with a failure, for its logs.
prefix=$work/prefix
xvfb_pid=""
# The prefix's server goes before the display it draws on.
stop_prefix_and_display() {
    [[ -f $prefix/velmora-wine.env ]] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    velmora_stop "$xvfb_pid"
}
velmora_test_at_end stop_prefix_and_display

velmora_test_need Xvfb xdotool import convert curl python3
[[ -f $setup ]] || velmora_test_fail "no installer at $setup"
[[ -f $probe ]] || velmora_test_fail "no probe at $probe"

# ------------------------------------------------------------ the port
# The service must have the chapter port to itself. When another program
# holds it here, the test goes on in a network of its own.
if velmora_wait_port 127.0.0.1 "$port" 1; then
    velmora_say "127.0.0.1:$port is taken"
    velmora_test_own_network INSTALLER_WINE_OWN_NETWORK "$0" "$@"
    velmora_test_skip "127.0.0.1:$port is taken by another program"
fi

# ------------------------------------------------------------ a fresh prefix
SKIP_SETUP=1 bash "$root/scripts/setup-wine.sh" "$prefix" >"$work/prefix.log" 2>&1 ||
    velmora_test_fail "the fresh Wine prefix could not be made"
# shellcheck disable=SC1091  # written by setup-wine.sh
. "$prefix/velmora-wine.env"
export WINEPREFIX=$prefix WINEARCH WINELOADER WINEDEBUG=-all WINEDLLOVERRIDES=mscoree=
w() { "$WINELOADER" "$@" </dev/null; }
# Text from a Windows program, without its carriage returns.
w_text() { w "$@" 2>/dev/null | tr -d '\r'; }

velmora_start_display 1024x768x24 xvfb_pid || velmora_test_fail "the virtual display did not start"
unset XAUTHORITY
velmora_wine_restart_server --persistent
w wineboot >/dev/null 2>&1 || velmora_test_fail "the fresh prefix does not start"

drive=$prefix/drive_c
program_dir="$drive/Program Files/Velmora"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
service_log=$drive/ProgramData/Velmora/BookService.log
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
service_key='HKLM\System\CurrentControlSet\Services\VelmoraBook'
appdata=$(w winepath -u "$(w_text cmd /c 'echo %APPDATA%')" 2>/dev/null | tr -d '\r')
[[ -n $appdata && -d $appdata ]] || velmora_test_fail "the user's roaming folder cannot be found ($appdata)"

reg_value() { w_text reg query "$1" /v "$2" | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
key_exists() { w reg query "$1" >/dev/null 2>&1; }
service_state() { w_text sc query VelmoraBook | awk '$1 == "STATE" { print $4 }'; }
# The service's log lines after the first N.
log_after() { tail -n +"$(($1 + 1))" "$service_log" 2>/dev/null | tr -d '\r'; }
log_lines() { [[ -f $service_log ]] && wc -l <"$service_log" | tr -d ' ' || echo 0; }

install_silently() {
    timeout 300 "$WINELOADER" "$setup" /S </dev/null >>"$work/installer.log" 2>&1
}
# The uninstaller run in place, which returns its own exit code: the folder
# after _?= is read bare to the line's end, so it is given without spaces.
uninstall_in_place() {
    local short
    short=$(w_text winepath -s 'C:\Program Files\Velmora')
    timeout 300 "$WINELOADER" 'C:\Program Files\Velmora\Uninstall.exe' /S "_?=$short" </dev/null >>"$work/installer.log" 2>&1
}
# Entries named Velmora among the installed programs.
entries() { w_text reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | grep -Ec 'DisplayName +REG_SZ +Velmora$'; }
# The uninstaller copies itself away and returns at once; it is done when
# its entry among the installed programs, the last thing it removes, is gone.
uninstall_silently() {
    local status
    timeout 300 "$WINELOADER" 'C:\Program Files\Velmora\Uninstall.exe' /S </dev/null >>"$work/installer.log" 2>&1
    status=$?
    ((status == 0)) || return $status
    uninstalled() { ! key_exists "$uninstall_key"; }
    velmora_wait_for 60 uninstalled && [[ ! -e $program_dir ]]
}

# ------------------------------------------------------------ install
install_silently
status=$?
((status == 0)) || velmora_test_fail "the silent install ended with $status"
for file in Velmora.exe VelmoraBook.exe Uninstall.exe StartUp/Velmora/Welcome.txt; do
    [[ -f $program_dir/$file ]] || velmora_test_fail "the install did not put $file into the program folder"
done
for page in "$book"/*.html; do
    cmp -s "$page" "$program_dir/book/$(basename "$page")" ||
        velmora_test_fail "the installed book's $(basename "$page") is not the book's"
done
[[ -f $shortcut ]] || velmora_test_fail "no Start menu entry Velmora.lnk"
[[ $(reg_value "$uninstall_key" DisplayName) == Velmora ]] || velmora_test_fail "no entry Velmora among the installed programs"
[[ $(reg_value "$uninstall_key" QuietUninstallString) == '"C:\Program Files\Velmora\Uninstall.exe" /S' ]] ||
    velmora_test_fail "the entry has no silent uninstall: $(reg_value "$uninstall_key" QuietUninstallString)"
[[ $(reg_value "$service_key" ObjectName) == 'NT AUTHORITY\LocalService' ]] ||
    velmora_test_fail "the service does not run as Local Service: $(reg_value "$service_key" ObjectName)"
[[ $(reg_value "$service_key" Start) == 0x2 ]] || velmora_test_fail "the service does not start with the system"
[[ $(service_state) == RUNNING ]] || velmora_test_fail "the book service is not running: $(w_text sc query VelmoraBook)"
echo "installed: program, book, Start menu entry, uninstall entry; the book service runs"

# ------------------------------------------------------------ the service's folder
# The elevated install made the folder, the service its log: the first line
# is the service's. (Wine keeps no DACL on files, so the folder's own
# permissions cannot be read back here; a link planted in its place is
# tried at the end.)
first=$(head -n 1 "$service_log" | tr -d '\r')
[[ $first == *" serving "*" files on 127.0.0.1:$port" ]] || velmora_test_fail "the log was begun by another step: $first"
echo "the service made its own log"

# ------------------------------------------------------------ the service
# fetch PATH [curl options]: "STATUS CONTENT-TYPE", the body in $work/body.
fetch() {
    local path=$1
    shift
    curl -s --path-as-is -m 10 -o "$work/body" -w '%{http_code} %{content_type}' "$@" "http://127.0.0.1:$port$path"
}
# chapters [curl options]: the four chapters byte for byte as text/html.
chapters() {
    local n got
    for n in 1 2 3 4; do
        got=$(fetch "/Nav$n.html" "$@")
        [[ $got == "200 text/html; charset=utf-8" ]] || velmora_test_fail "/Nav$n.html ($*) gave '$got'"
        cmp -s "$work/body" "$book/Nav$n.html" || velmora_test_fail "/Nav$n.html ($*) is not the book's page byte for byte"
    done
}
chapters
# Windows asks ::1 first for "localhost".
for n in 1 2 3 4; do
    got=$(curl -s -m 10 -o "$work/body" -w '%{http_code}' "http://[::1]:$port/Nav$n.html")
    if [[ $got != 200 ]] || ! cmp -s "$work/body" "$book/Nav$n.html"; then
        velmora_test_fail "[::1] gave '$got' for /Nav$n.html"
    fi
done
for path in / /book/ /../Velmora.exe /%2e%2e/Velmora.exe /%2e%2e%2fVelmora.exe /..%5cVelmora.exe \
    /..%5C..%5CProgramData%5CVelmora%5CBookService.log /nav1.html /Nav1.html%00 /Uninstall.exe; do
    got=$(fetch "$path")
    [[ $got == 40[04]* ]] || velmora_test_fail "$path outside the book gave '$got'"
    ! grep -qa -e 'This program' -e 'MZ' -e 'serving' "$work/body" || velmora_test_fail "$path reached a file outside the book"
done
got=$(fetch /new.html -X PUT --data x)
[[ $got == 4* ]] || velmora_test_fail "PUT gave '$got'"
[[ ! -e $program_dir/book/new.html ]] || velmora_test_fail "PUT wrote into the book"
grep -q " GET /%2e%2e%2fVelmora.exe 400 " "$service_log" || velmora_test_fail "the service's log does not show the refusals"
echo "the service serves the four chapters on 127.0.0.1 and [::1], and nothing else"

# ------------------------------------------------------------ installed again
install_silently
status=$?
((status == 0)) || velmora_test_fail "a second install over the first ended with $status"
[[ $(entries) == 1 ]] || velmora_test_fail "after two installs there are $(entries) entries named Velmora"
[[ $(service_state) == RUNNING ]] || velmora_test_fail "after two installs the book service is not running"
chapters
echo "installed again over itself: 0, one entry, the book service runs and serves"

# ------------------------------------------------------------ a new start of the system
velmora_wine_restart_server --persistent
w wineboot >/dev/null 2>&1
serving() { [[ $(fetch /Nav1.html) == 200* ]]; }
velmora_wait_for 30 serving || velmora_test_fail "the book service did not start with the system again"
echo "the book service started with the system again"

# ------------------------------------------------------------ the installed reader
before=$(log_lines)
"$WINELOADER" 'C:\Program Files\Velmora\Velmora.exe' </dev/null >"$work/reader.log" 2>&1 &
reader_pid=$!
window=""
screen_wait_window "$reader_pid" Тальмерин 90 window || velmora_test_fail "the installed reader showed no window"
width=0 height=0
screen_window_size "$window" width height || velmora_test_fail "the window's size cannot be read"
form_geometry || velmora_test_fail "the form's layout cannot be read"
border=$(((width - FORM_WIDTH) / 2))
top=$((height - FORM_HEIGHT - border))
PAGE=$(form_page_region "$border" "$top")
readonly PAGE
contents=$work/contents.png
xdotool mousemove --window "$window" $((border + FORM_BUTTON_X[0])) $((top + FORM_HEIGHT - 10))
screen_wait_settled 30 "$window" "$PAGE" "$contents" || velmora_test_fail "the table of contents did not settle"
screen_click "$window" $((border + FORM_BUTTON_X[2])) $((top + FORM_BUTTON_Y[2]))
requested() { log_after "$before" | grep -q ' GET /Nav3.html '; }
velmora_wait_for 30 requested || velmora_test_fail "choosing chapter 3 asked the installed service for nothing"
chapter=$work/chapter-3.png
# The slide has begun once the page area has left the table of contents,
# and is over once it stands still.
page_left() { screen_shot "$window" "$chapter" && (($(screen_difference "$contents" "$chapter" "$PAGE") > 1000)); }
velmora_wait_for 30 page_left ||
    velmora_test_fail "the page area still shows the table of contents 30 s after the click (see $chapter)"
screen_wait_settled 30 "$window" "$PAGE" "$chapter" || velmora_test_fail "the reader page did not settle"
# While the reader is open: nothing is replaced or removed under it.
install_silently
status=$?
((status == 4)) || velmora_test_fail "a silent install with the reader open ended with $status, not 4"
uninstall_in_place
status=$?
((status == 4)) || velmora_test_fail "a silent uninstall with the reader open ended with $status, not 4"
velmora_alive "$reader_pid" || velmora_test_fail "the reader ended while the installer and uninstaller ran"
for file in Velmora.exe VelmoraBook.exe Uninstall.exe book/Nav1.html; do
    [[ -f $program_dir/$file ]] || velmora_test_fail "with the reader open, $file was removed"
done
key_exists "$uninstall_key" || velmora_test_fail "with the reader open, the entry was removed"
[[ $(service_state) == RUNNING ]] || velmora_test_fail "with the reader open, the book service was stopped"
echo "with the reader open: install and uninstall end with 4 and change nothing"
xdotool key --clearmodifiers alt+F4
reader_gone() { ! velmora_alive "$reader_pid"; }
velmora_wait_for 30 reader_gone || velmora_test_fail "the reader still runs 30 s after Alt+F4"
wait "$reader_pid"
status=$?
reader_pid=""
((status == 0)) || velmora_test_fail "the reader ended with $status after Alt+F4"
nav3=$(log_after "$before" | grep -c ' GET /Nav3.html 200 ')
((nav3 == 1)) || velmora_test_fail "the service was asked $nav3 times for /Nav3.html, not once"
others=$(log_after "$before" | grep -E ' (GET|HEAD) ' | grep -v ' GET /Nav3.html ' | grep -v ' /favicon.ico ')
[[ -z $others ]] || velmora_test_fail "the reader asked for more than chapter 3: $others"
[[ -f $appdata/Velmora/Welcome.txt ]] || velmora_test_fail "the reader did not copy its StartUp folder into $appdata"
echo "my own notes" >"$appdata/Velmora/Notes.txt"
if [[ -n $shot_dir ]]; then
    if ! mkdir -p "$shot_dir" || ! cp "$chapter" "$shot_dir/windows-installed-chapter-3.png"; then
        velmora_test_fail "cannot save the screenshot in $shot_dir"
    fi
fi
echo "the installed reader asked the service once for chapter 3 and ended with 0"

# ------------------------------------------------------------ uninstall
uninstall_silently
status=$?
((status == 0)) || velmora_test_fail "the silent uninstall ended with $status, or left the program folder or its entry"
[[ ! -e $shortcut ]] || velmora_test_fail "the Start menu entry is still there"
! key_exists "$service_key" || velmora_test_fail "the service's registry key is still there"
[[ -z $(service_state) ]] || velmora_test_fail "the service is still known: $(w_text sc query VelmoraBook)"
[[ ! -e $drive/ProgramData/Velmora ]] || velmora_test_fail "the service's log folder is still there"
! velmora_wait_port 127.0.0.1 "$port" 1 || velmora_test_fail "127.0.0.1:$port still answers after the uninstall"
[[ -f $appdata/Velmora/Welcome.txt && $(cat "$appdata/Velmora/Notes.txt") == "my own notes" ]] ||
    velmora_test_fail "the uninstall removed the user's own files in $appdata/Velmora"
echo "uninstalled: nothing of the installation is left, the user's files are"

# ------------------------------------------------------------ the port taken
python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
time.sleep(600)' "$port" &
holder_pid=$!
velmora_wait_port 127.0.0.1 "$port" 10 "$holder_pid" || velmora_test_fail "the port could not be held for the test"
install_silently
status=$?
((status == 3)) || velmora_test_fail "a silent install with the port taken ended with $status, not 3"
grep -q "127.0.0.1:$port is taken by another program" "$service_log" ||
    velmora_test_fail "the service's log does not say that the port is taken"
grep -q "install: port $port is taken by another program" "$service_log" ||
    velmora_test_fail "the installer's step does not say that the port is taken"
uninstall_silently || velmora_test_fail "the uninstall after the taken port ended with $?"
! key_exists "$service_key" || velmora_test_fail "the stopped service's registry key is still there"
echo "with the port taken: install ends with 3 and the log says why; uninstall still works"
velmora_stop "$holder_pid"
holder_pid=""

# ------------------------------------------------------------ beside another HTTP Server API user
"$WINELOADER" "$probe" register "http://+:$port/ReportServer/" 600 </dev/null >"$work/registrar.log" 2>&1 &
registrar_pid=$!
registered() { grep -q registered "$work/registrar.log"; }
velmora_wait_for 60 registered || velmora_test_fail "the other HTTP Server API user could not register: $(cat "$work/registrar.log")"
install_silently
status=$?
((status == 0)) || velmora_test_fail "a silent install beside another HTTP Server API user ended with $status"
grep -q "through the HTTP Server API" "$service_log" || velmora_test_fail "the service does not say it serves through the HTTP Server API"
# Wine's HTTP listener matches the Host header with its port.
chapters -H "Host: localhost:$port"
echo "beside another HTTP Server API user: install ends with 0, the chapters are served through it"
# A peer that is not this computer: another address on the loopback link,
# added only in a network of the test's own (nothing there but "lo").
if [[ $(id -u) -eq 0 && $(ip -o link show | wc -l) -eq 1 ]] && ip addr add 10.77.0.1/32 dev lo 2>/dev/null; then
    got=$(curl -s -m 10 -o "$work/body" -w '%{http_code}' --interface 10.77.0.1 -H "Host: localhost:$port" \
        "http://10.77.0.1:$port/Nav1.html")
    ip addr del 10.77.0.1/32 dev lo
    if [[ $got == 200 ]] || cmp -s "$work/body" "$book/Nav1.html"; then
        velmora_test_fail "a peer at 10.77.0.1 was served the book"
    fi
    grep -q "10.77.0.1:[0-9]* refused: not this computer" "$service_log" ||
        velmora_test_fail "the service's log does not show the refused peer"
    echo "a peer that is not this computer is refused"
else
    echo "not root in a network of its own: the refusal of a peer that is not this computer is not tried"
fi
uninstall_silently || velmora_test_fail "the uninstall beside another HTTP Server API user ended with $?"
velmora_stop "$registrar_pid"
registrar_pid=""

# ------------------------------------------------------------ a link planted where the folder goes
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
ln -s "$elsewhere" "$drive/ProgramData/Velmora"
install_silently
status=$?
((status == 1)) || velmora_test_fail "a silent install through a planted link ended with $status, not 1"
[[ -z $(ls -A "$elsewhere") ]] || velmora_test_fail "the install wrote through the planted link: $(ls -A "$elsewhere")"
uninstall_silently || velmora_test_fail "the uninstall after the planted link ended with $?"
[[ -z $(ls -A "$elsewhere") ]] || velmora_test_fail "the uninstall wrote or removed through the planted link"
rm "$drive/ProgramData/Velmora"
echo "a link planted where the service's folder goes: install ends with 1, nothing written through it"
echo "Windows installer under Wine passed"
