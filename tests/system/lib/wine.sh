# shellcheck shell=bash
# Sourced by the system tests that run Windows programs under Wine.
#
# velmora_wine_restart_server [--persistent] [WINE_RUN]
#   Ends the prefix's server (and the programs still in it), waits until it
#   is gone, and with --persistent starts one that stays until
#   `wineserver -k`. The prefix is WINE_RUN's (a build's wine-run), or without
#   it the exported WINEPREFIX. A prefix's desktop process is started with
#   the first program and keeps the display it found then; every later
#   window of the prefix is made through that desktop's driver. A desktop
#   started before the test's own display was up, by a registry query say,
#   or outside any display, leaves the program without a driver for its
#   windows ("no driver could be loaded"), and it shows nothing. So a test
#   calls this once its display is up and before its first Windows program.
velmora_wine_restart_server() {
    local persistent=""
    if [[ ${1:-} == --persistent ]]; then
        persistent=1
        shift
    fi
    local server=(wineserver)
    [[ -n ${1:-} ]] && server=("$1" wineserver)
    "${server[@]}" -k >/dev/null 2>&1
    "${server[@]}" -w >/dev/null 2>&1
    [[ -z $persistent ]] || "${server[@]}" -p </dev/null >/dev/null 2>&1
    return 0
}
