#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, starting from
# the committed seeds in fuzz/corpus and from what earlier runs in the same
# build folder found. Prints executions and coverage per target; ends with
# status 1 when a target reported a finding (its reproducer is left in
# BUILD/fuzz-artifacts).
#
#   fuzz/run_fuzzers.sh BUILD SECONDS [TARGET...]
set -uo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 BUILD SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(las_header pair_file trajectory tool laz)

corpus_of() {
  case "$1" in
    trajectory) echo trajectory ;;
    laz) echo laz ;;
    *) echo las ;;
  esac
}

max_len_of() {
  case "$1" in
    trajectory) echo 8192 ;;
    laz) echo 32768 ;;
    *) echo 16384 ;;
  esac
}

# A small quarantine keeps the fuzzing process small, and so its forks cheap.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"

mkdir -p "$build/fuzz-artifacts"
status=0
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  log="$build/fuzz-work/$target.log"
  mkdir -p "$work"
  "$build/fuzz_$target" "$work" "$source_dir/corpus/$(corpus_of "$target")" \
    -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" >"$log" 2>&1
  result=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -aE '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
  printf '%-11s %10s executions  %s  corpus %s files\n' "$target" "${execs:-?}" \
    "${coverage:-cov: ?}" "$(find "$work" -type f | wc -l)"
  if [ "$result" -ne 0 ]; then
    echo "fuzz_$target reported a finding (status $result); log: $log" >&2
    grep -aE 'FUZZ FINDING|ERROR|SUMMARY|Test unit written' "$log" >&2
    status=1
  fi
done
exit "$status"
