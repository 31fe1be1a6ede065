#!/bin/sh
# Builds the form loader fuzz target with clang and runs it.
#   scripts/fuzz-form-loader.sh [seconds]     (default 60)
#   FUZZ_SEED=n   the fuzzer's random seed, a positive integer (default 1)
# The build is the fuzz preset's (cmake --workflow --preset fuzz: build-fuzz in
# the checkout).
# Exits non-zero when the fuzzer finds a crash; the input is kept there.
set -eu

seconds=${1:-60}
# One seed, chosen the same way by hand and in CI, and said before anything
# else: a finding is replayed by running again with the seed printed here.
# libFuzzer would take 0 as "pick one at random", so 0 is refused.
seed=${FUZZ_SEED:-1}
case $seed in
    ''|0*|*[!0-9]*) echo "FUZZ_SEED must be a positive integer, not '$seed'" >&2; exit 2 ;;
esac
echo "fuzz seed $seed (replay: FUZZ_SEED=$seed $0 $seconds)"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

(cd "$root" && cmake --workflow --preset fuzz)

corpus=$build/fuzz-corpus
mkdir -p "$corpus"
"$build/fuzz/fuzz_seed_writer" "$root/src/program/Unit2.form" "$corpus/tform2.bin"
for text in "$root"/fuzz/seeds/*.form; do
    "$build/fuzz/fuzz_seed_writer" "$text" "$corpus/$(basename "$text" .form).bin"
done
# Inputs that once crashed the loader stay in the corpus for good.
cp "$root"/fuzz/regressions/*.bin "$corpus/"

"$build/fuzz/fuzz_form_loader" \
    -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$root/fuzz/form.dict" -artifact_prefix="$build/" "$corpus"
