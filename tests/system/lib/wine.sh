# shellcheck shell=bash
# Sourced by the system tests that run Windows programs in a build's prefix.
#
# velmora_wine_restart_server WINE_RUN [--persistent]
#   Ends the prefix's server (and the programs still in it), waits until it
#   is gone, and with --persistent starts one that stays until
#   `wineserver -k`. A prefix's desktop process is started with the first
#   program and keeps the display it found then; every later window of the
#   prefix is made through that desktop's driver. A desktop started before
#   the test's own display was up, by a registry query say, or outside any
#   display, leaves the program without a driver for its windows ("no driver
#   could be loaded"), and it shows nothing. So a test calls this once its
#   display is up and before its first Windows program.
velmora_wine_restart_server() {
    local wine_run=$1 persistent=${2:-}
    "$wine_run" wineserver -k >/dev/null 2>&1
    "$wine_run" wineserver -w >/dev/null 2>&1
    if [[ $persistent == --persistent ]]; then
        "$wine_run" wineserver -p </dev/null >/dev/null 2>&1
    fi
    return 0
}
