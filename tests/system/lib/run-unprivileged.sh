#!/usr/bin/env bash
# Runs the test cases that need file permissions to bind as a user they bind:
#
#   run-unprivileged.sh <gtest binary> <gtest filter>
#
# Run by an ordinary user, it runs them as that user. Run as root (CI is),
# where they would skip, it runs a copy of the binary as an unprivileged
# user (VELMORA_TEST_USER, by default velmora-test when that account exists,
# else nobody) through setpriv, with a folder of that user's own for
# temporary files: the build tree may lie where that user cannot read.
# Passes only when cases matched the filter and each of them ran and passed
# as a user other than root; exit 77 (skipped), with the reason, only when
# root has no way to become another user here.
set -uo pipefail

binary=$1
filter=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
. "$here/../../../scripts/lib.sh" || exit 1

[[ -x $binary ]] || velmora_test_fail "no test binary at $binary"

work=""
finish() { [[ -n $work ]] && rm -rf "$work"; }
trap finish EXIT

run=("$binary")
if (($(id -u) == 0)); then
    command -v setpriv >/dev/null ||
        velmora_test_skip "run as root, and setpriv (util-linux) is missing: cannot become an unprivileged user for the permission cases"
    user=${VELMORA_TEST_USER:-}
    if [[ -z $user ]]; then
        if id velmora-test >/dev/null 2>&1; then user=velmora-test; else user=nobody; fi
    fi
    if ! uid=$(id -u "$user" 2>/dev/null) || ! gid=$(id -g "$user" 2>/dev/null); then
        velmora_test_skip "run as root, and there is no user $user to run the permission cases as"
    fi
    ((uid != 0)) || velmora_test_fail "the user $user is the superuser, under another name"
    work=$(mktemp -d) || velmora_test_fail "no work folder"
    chmod 0755 "$work"
    install -m 0755 "$binary" "$work/" || velmora_test_fail "cannot copy $binary to $work"
    install -d -m 0700 -o "$uid" -g "$gid" "$work/tmp" || velmora_test_fail "cannot make a folder for $user"
    # Dropping the user ids drops every capability with them.
    run=(setpriv "--reuid=$uid" "--regid=$gid" --clear-groups env "HOME=$work/tmp" "TMPDIR=$work/tmp"
        "$work/$(basename "$binary")")
    echo "as $user (uid $uid, gid $gid), from a copy of the binary in $work"
fi

output=$("${run[@]}" --gtest_filter="$filter" 2>&1)
status=$?
printf '%s\n' "$output"
((status == 0)) || velmora_test_fail "the cases $filter failed as user $(id -un "${uid:-$(id -u)}" 2>/dev/null) (exit $status)"
ran=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' <<<"$output")
[[ ${ran:-0} -gt 0 ]] || velmora_test_fail "no case matched $filter"
# A case that still skipped would pass the run: the point is that none does.
! grep -q '^\[  SKIPPED \]' <<<"$output" || velmora_test_fail "cases skipped even as an unprivileged user"
echo "$ran permission cases ran and passed as an unprivileged user"
