#!/usr/bin/env bash
# run-fuzz-target.sh TARGET SOURCE_DIR WORK_DIR
# Replays the seed corpus of one fuzz target and fuzzes from it for OC_FUZZ_SECONDS (default 5).
# Exits 77 (skipped) when the target is not built.
set -uo pipefail
target=$1 source_dir=$2 work=$3
bin=${OC_FUZZ_BIN:-$source_dir/build-fuzz/bin}/fuzz_$target
if [ ! -x "$bin" ]; then
    echo "fuzz_$target no está compilado (./fuzz o ./test lo compilan en build-fuzz/): se omite"
    exit 77
fi
# A fresh folder for what the fuzzer learns: the seeds in the repository stay as they are, and a
# crashing input is kept here for a look.
rm -rf "$work/$target"
mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
dict=()
[ -f "$source_dir/fuzzing/dict/$target.dict" ] && dict=(-dict="$source_dir/fuzzing/dict/$target.dict")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$bin" -max_total_time="${OC_FUZZ_SECONDS:-5}" -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" "$source_dir/fuzzing/corpus/$target" 2>&1 |
    grep -v -e '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' -e '^ *NEW_FUNC'
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || echo "fuzz_$target falló: la entrada quedó en $work/$target/artifacts/"
exit "$status"
