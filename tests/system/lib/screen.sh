# shellcheck shell=bash
# Moved to scripts/lib/screen.sh, which scripts/lib.sh brings; this stays
# only until the last two scripts that name it are changed.
