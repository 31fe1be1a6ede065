#!/usr/bin/env bash
# The Windows program's client area at the system DPIs of 100 %, 125 % and
# 150 %, measured from outside: the system DPI is set in the prefix
# (HKCU\Control Panel\Desktop, LogPixels), a fresh program is started, and a
# separate DPI-aware probe reads the main window's client area with
# GetClientRect (and its outer size) and closes it. The client area is at
# least the form's client area in units times the scale, rounded up, and
# exactly what the outer size's one pass through whole units gives for the
# frame measured: read back as ceil(pixels / scale), applied again as
# ceil(units x scale), which can add a pixel or two at 125 % and 150 %. The
# program must end with exit code 0.
#
#   dpi-wine.sh <wine-run> <Velmora.exe> <velmora_dpi_probe.exe>
#
# Changes the prefix's DPI while it runs (CTest runs it alone) and puts the
# old setting back at the end. Exit 77 when a tool is missing.
set -uo pipefail

wine_run=$1
exe=$2
probe=$3

here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=scripts/lib.sh
. "$here/../../../scripts/lib.sh" || exit 1
# shellcheck source=tests/system/lib/wine.sh
. "$here/../lib/wine.sh" || exit 1

velmora_test_begin reader_pid xvfb_pid
readonly KEY='HKCU\Control Panel\Desktop'

# The setting as reg prints it ("0x78"), empty when it is not set.
logpixels() { "$wine_run" reg query "$KEY" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" { print $3 }'; }
set_logpixels() { "$wine_run" reg add "$KEY" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }

# The setting as it was before the test, put back at its end.
put_logpixels_back() {
    if [[ -n $old_dpi ]]; then
        set_logpixels $((old_dpi))
    else
        "$wine_run" reg delete "$KEY" /v LogPixels /f >/dev/null 2>&1
    fi
}

command -v Xvfb >/dev/null || velmora_test_skip "Xvfb is not installed"
[[ -x $wine_run ]] || velmora_test_fail "no Wine runner at $wine_run"
[[ -f $exe ]] || velmora_test_fail "no program at $exe"
[[ -f $probe ]] || velmora_test_fail "no probe at $probe"

form_geometry || velmora_test_fail "the form's layout cannot be read"
# Room for the largest window with its frame.
velmora_start_display 1600x1200x24 xvfb_pid || velmora_test_fail "the virtual display did not start"
unset XAUTHORITY
velmora_wine_restart_server "$wine_run"
old_dpi=$(logpixels)
velmora_test_at_end put_logpixels_back

reader_gone() { ! velmora_alive "$reader_pid"; }
# ceil(a / b) for positive whole numbers.
ceil_div() { echo $((($1 + $2 - 1) / $2)); }
# The client extent after the first showing, from the extent asked for in
# units and the frame in pixels, in whole-number arithmetic (scale = dpi / 96).
through_units() {
    local units=$1 frame=$2 dpi=$3 client outer
    client=$(ceil_div $((units * dpi)) 96)
    outer=$(ceil_div $(($(ceil_div $(((client + frame) * 96)) "$dpi") * dpi)) 96)
    echo $((outer - frame))
}
for dpi in 96 120 144; do
    set_logpixels "$dpi" || velmora_test_fail "cannot set LogPixels to $dpi"
    [[ $(($(logpixels))) -eq $dpi ]] || velmora_test_fail "LogPixels reads back as $(logpixels), not $dpi"

    "$wine_run" "$exe" >"$work/reader-$dpi.log" 2>&1 &
    reader_pid=$!
    measured=$("$wine_run" "$probe" VelmoraForm 90 close 2>"$work/probe-$dpi.log" | tr -d '\r')
    [[ -n $measured ]] || velmora_test_fail "$dpi DPI: the probe found no main window"
    read -r size seen_dpi outer <<<"$measured"
    echo "$dpi DPI: client area $size, outer $outer (the system DPI as the probe sees it: $seen_dpi)"
    [[ $seen_dpi -eq $dpi ]] || velmora_test_fail "$dpi DPI: the system DPI is $seen_dpi, the setting did not take"
    width=${size%x*} height=${size#*x}
    frame_width=$((${outer%x*} - width)) frame_height=$((${outer#*x} - height))
    least_width=$(ceil_div $((FORM_WIDTH * dpi)) 96) least_height=$(ceil_div $((FORM_HEIGHT * dpi)) 96)
    ((width >= least_width && height >= least_height)) ||
        velmora_test_fail "$dpi DPI: client area is $size, less than ${least_width}x${least_height}"
    want_width=$(through_units "$FORM_WIDTH" "$frame_width" "$dpi") want_height=$(through_units "$FORM_HEIGHT" "$frame_height" "$dpi")
    [[ $size == "${want_width}x${want_height}" ]] ||
        velmora_test_fail "$dpi DPI: client area is $size, not ${want_width}x${want_height} (frame ${frame_width}x${frame_height})"

    velmora_wait_for 30 reader_gone || velmora_test_fail "$dpi DPI: the program is still running 30 s after its window was closed"
    wait "$reader_pid"
    status=$?
    reader_pid=""
    ((status == 0)) || velmora_test_fail "$dpi DPI: the program exited with code $status after its window was closed"
done
echo "Windows DPI test under Wine passed"
