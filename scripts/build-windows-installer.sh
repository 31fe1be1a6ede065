#!/usr/bin/env bash
# Builds the Windows installer Velmora-Setup.exe beside Velmora.exe in a
# cross build folder that build-windows.sh has configured, and checks it and
# the book service VelmoraBook.exe it carries:
#
#   build-windows-installer.sh <cross build folder>
#
# Settings: JOBS (default: cores), SKIP_SETUP=1 to skip installing packages.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${1:?usage: build-windows-installer.sh <cross build folder>}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"

if [[ ${SKIP_SETUP:-0} != 1 ]]; then
    velmora_apt_install nsis libboost-dev || velmora_die "the installer's tools could not be installed"
fi

velmora_step "Windows installer ($BUILD_DIR)"
# Configured again: makensis and Boost may have come just now.
cmake "$BUILD_DIR" >/dev/null || velmora_die "cross configure failed"
cmake --build "$BUILD_DIR" -j "$JOBS" --target velmora_setup ||
    velmora_die "Velmora-Setup.exe failed to build (makensis: nsis, Boost: libboost-dev)"
SETUP=$BUILD_DIR/Velmora-Setup.exe
SERVICE=$BUILD_DIR/VelmoraBook.exe
for file in "$SETUP" "$SERVICE"; do [[ -f $file ]] || velmora_die "no $file after the build"; done

prefix=$(sed -n 's/^VELMORA_MINGW_CXX:[A-Z]*=.*\/\([a-z0-9_]*-w64-mingw32\)-g++.*/\1/p' "$BUILD_DIR/CMakeCache.txt")
[[ -n $prefix ]] || velmora_die "cannot tell the cross compiler of $BUILD_DIR"
objdump=$prefix-objdump
case $prefix in
i686-*) format=pei-i386 ;;
*) format=pei-x86-64 ;;
esac
problems=()
for file in "$SETUP" "$SERVICE"; do
    grep -q "file format $format" <<<"$("$objdump" -f "$file")" || problems+=("$(basename "$file") is not $format")
done
headers=$("$objdump" -p "$SERVICE")
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || problems+=("VelmoraBook.exe is not a console-subsystem service program")
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -u)
for dll in libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libgcc_s_sjlj-1.dll libwinpthread-1.dll; do
    grep -qix "$dll" <<<"$dlls" && problems+=("VelmoraBook.exe depends on $dll")
done
for function in StartServiceCtrlDispatcherW RegisterServiceCtrlHandlerExW SetServiceStatus CreateServiceW \
    ChangeServiceConfig2W DeleteService bind listen HttpAddUrlToUrlGroup HttpSetServiceConfiguration \
    GetExtendedTcpTable SetNamedSecurityInfoW; do
    grep -Eq "[[:space:]]$function\$" <<<"$headers" || problems+=("VelmoraBook.exe does not import $function")
done
symbols=$("$objdump" -t "$SERVICE" | grep -c '^\[' || true)
((symbols == 0)) || problems+=("VelmoraBook.exe carries $symbols symbols (not stripped)")
if ((${#problems[@]} > 0)); then
    printf 'build-windows-installer: %s\n' "${problems[@]}" >&2
    exit 1
fi
printf '\nbuild-windows-installer: built %s (%s bytes)\n' "$SETUP" "$(stat -c %s "$SETUP")"
printf '  the reader, the book service VelmoraBook.exe (%s bytes) and the book, for %s\n' \
    "$(stat -c %s "$SERVICE")" "$format"
