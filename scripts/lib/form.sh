# The main window's layout as the program itself lays it out (the tool
# formlayout, tools/formlayout.cpp), for the scripts that click into the
# window or look at parts of it. Needs messages.sh and build.sh.
# shellcheck shell=bash

# form_layout: prints formlayout's lines ("FORM_BUTTON_TOP 28 78 128 178":
# a quantity's name and its values, in client coordinates in units). The
# tool is $VELMORA_FORMLAYOUT (CTest gives each test the one its build
# made); without it, the host tools' (velmora_build_host_tools), brought up
# to date first.
form_layout() {
    local _tool=${VELMORA_FORMLAYOUT:-}
    if [[ -z $_tool ]]; then
        velmora_build_host_tools >&2 || return 1
        _tool=$(velmora_preset_dir host)/formlayout
    fi
    "$_tool" || {
        velmora_say "$_tool cannot lay out the main window"
        return 1
    }
}

# form_geometry: sets the FORM_* arrays form_layout names (FORM_WIDTH,
# FORM_STRIP_HEIGHT, FORM_BUTTON_TOP, ...; a single value is the array's
# first and only element, so $FORM_WIDTH reads it) and the points and
# regions most scripts share, in client coordinates:
#   FORM_BUTTON_X, FORM_BUTTON_Y  the centre of each chapter button
#   FORM_HEADER_X, FORM_HEADER_Y  the centre of each page header
#   FORM_BELOW_BUTTONS            the first row below the last button
# Fails with the reason on stderr when the layout cannot be had.
# shellcheck disable=SC2034  # the caller reads what this sets
form_geometry() {
    local _name _values _lines _i
    _lines=$(form_layout) || return 1
    while read -r _name _values; do
        [[ $_name == FORM_* ]] || continue
        read -r -a "${_name?}" <<<"$_values"
    done <<<"$_lines"
    FORM_BUTTON_X=() FORM_BUTTON_Y=() FORM_HEADER_X=()
    for _i in "${!FORM_BUTTON_TOP[@]}"; do
        FORM_BUTTON_X+=($((FORM_BUTTON_LEFT[_i] + FORM_BUTTON_WIDTH[_i] / 2)))
        FORM_BUTTON_Y+=($((FORM_BUTTON_TOP[_i] + FORM_BUTTON_HEIGHT[_i] / 2)))
    done
    for _i in "${!FORM_HEADER_LEFT[@]}"; do
        FORM_HEADER_X+=($((FORM_HEADER_LEFT[_i] + FORM_HEADER_WIDTH[_i] / 2)))
    done
    FORM_HEADER_Y=$((FORM_STRIP_HEIGHT / 2))
    _i=$((${#FORM_BUTTON_TOP[@]} - 1))
    FORM_BELOW_BUTTONS=$((FORM_BUTTON_TOP[_i] + FORM_BUTTON_HEIGHT[_i]))
}

# form_page_region DX DY: the reader page's area as an ImageMagick geometry,
# for a client area whose top left corner is at (DX, DY) in the screenshot.
form_page_region() {
    echo "${FORM_PAGE_WIDTH}x${FORM_PAGE_HEIGHT}+$(($1))+$(($2 + FORM_PAGE_TOP))"
}

# form_header_mark N DX DY [INSET]: the bottom two rows of page header N (1
# or 2), where the selected one is marked, less INSET pixels at either end.
form_header_mark() {
    local _n=$(($1 - 1)) _inset=${4:-0}
    echo "$((FORM_HEADER_WIDTH[_n] - 2 * _inset))x2+$(($2 + FORM_HEADER_LEFT[_n] + _inset))+$(($3 + FORM_STRIP_HEIGHT - 2))"
}

# form_strip_bottom DX DY: the strip's bottom two rows across the whole
# client area, where the page's focus mark runs.
form_strip_bottom() { echo "${FORM_WIDTH}x2+$(($1))+$(($2 + FORM_STRIP_HEIGHT - 2))"; }
