#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer under the address and
# undefined-behaviour sanitizers, then runs each target for a given time, a few at a time.
#
#   scripts/fuzz.sh [seconds per target, default 300] [targets at once, default 3] [target ...]
#
# Targets are named as in tests/fuzz/CMakeLists.txt (codec, keyring, ...); all by default.
# Needs clang-14 and libclang-rt-14-dev (Debian 12); CI does not run this, it replays the seed
# corpora as ordinary tests instead. Each target starts from its committed seeds; what it finds
# on the way is kept in $build/fuzz-corpus/<target>/ (never in the source tree), and a finding
# (crash-*, leak-*, timeout-*, oom-*) lands in $build/findings/<target>/ and fails the script.
# Build jobs: QUATRIMA_FUZZ_BUILD_JOBS (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUATRIMA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-300}
parallel=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
jobs=${QUATRIMA_FUZZ_BUILD_JOBS:-4}

for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 1; }
done

# Without the "function" check: clang 14 cannot emit its prologue data for split coroutines
# ("Cannot represent a difference across sections"), and the app's libraries use coroutines.
sanitize="-fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUATRIMA_FUZZ=ON -DQUATRIMA_BUILD_BENCH=OFF -DQUATRIMA_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link -Wno-unknown-warning-option" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi

run_one() {
  local target=$1 work="$build/fuzz-corpus/$1" findings="$build/findings/$1/"
  mkdir -p "$work" "$findings"
  # The seed corpus is read only: new inputs go to the work corpus, listed first. Inputs stay
  # within 16 KiB for speed (larger seeds are cut there; the replay tests run them whole).
  "$build/fuzz/fuzz_$target" "$work" "$root/tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings" >"$build/findings/$target.log" 2>&1 || true
}
export -f run_one
export build root seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

status=0
printf '%-16s %14s %10s %12s  %s\n' target executions seconds "exec/s" result
for target in "${targets[@]}"; do
  log="$build/findings/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if ls "$build/findings/$target/" 2>/dev/null | grep -q . || [ -z "$runs" ]; then
    result="FINDING (see $log)"
    status=1
  else
    result=clean
  fi
  printf '%-16s %14s %10s %12s  %s\n' "$target" "${runs:-?}" "${took:-?}" "${rate:-?}" "$result"
done
exit $status
