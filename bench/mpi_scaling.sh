#!/usr/bin/env bash
# Scaling of the distributed run: LAS_Vordix, then LAS_Vordix_mpi on 1, 2 and
# 4 ranks (more ranks than cores are oversubscribed), on simulated sets. For
# each run: wall time, the time of the pairing, of the spreads with the
# exponent search and of the writing (from the moments rank 0's console
# reaches those steps), the peak memory of every rank, and the bytes the
# ranks sent (counted by the preloaded libmpi_traffic.so). Every distributed
# run is checked against the single-process one: report and outputs.
# Run with --help for the options.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/mpi_scaling.sh [--ranks "1 2 4"] [--work DIR] [--no-build] [SET ...]

Sets (default: 2m 20m): 200k, 2m, 20m, as in bench/run_bench.sh, whose
simulated surveys in the same work folder are reused.
Every set folder keeps the logs: mpiN.out (console), mpiN.rankR.time
(time -v of rank R), mpiN.err, mpiN.marks; the table is also written to
WORK/mpi_scaling.txt.
USAGE
}

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$REPO/build
WORK=${BENCH_WORK:-/tmp/bench_work}
RANKS="1 2 4"
DO_BUILD=1
RESIM=0
SETS=()
while (($#)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --ranks) RANKS=${2:?--ranks needs a value}; shift ;;
    --work) WORK=${2:?--work needs a value}; shift ;;
    --no-build) DO_BUILD=0 ;;
    -*) echo "mpi_scaling.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) SETS+=("$1") ;;
  esac
  shift
done
((${#SETS[@]})) || SETS=(2m 20m)

log() { echo "[mpi_scaling $(date +%H:%M:%S)] $*" >&2; }
source "$REPO/bench/survey_sets.sh"

command -v mpirun >/dev/null || { echo "mpi_scaling.sh: mpirun is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "mpi_scaling.sh: /usr/bin/time is not installed" >&2; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
if ((DO_BUILD)); then
  [[ -f $BUILD_DIR/CMakeCache.txt ]] || (cd "$REPO" && cmake --preset release >/dev/null)
  cmake --build "$BUILD_DIR" -j2 --target LAS_Vordix LAS_Vordix_mpi simulate_survey mpi_traffic \
    >/dev/null
fi
TOOL=$BUILD_DIR/LAS_Vordix
MPI_TOOL=$BUILD_DIR/LAS_Vordix_mpi
SIM=$BUILD_DIR/simulate_survey
TRAFFIC=$BUILD_DIR/libmpi_traffic.so
for b in "$TOOL" "$MPI_TOOL" "$SIM" "$TRAFFIC"; do
  [[ -e $b ]] || { echo "mpi_scaling.sh: $b missing" >&2; exit 1; }
done
TOOL_ARGS=(list.txt traj.txt 1 1 10 3600)
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

# timed TAG CMD...: runs CMD with an unbuffered console; TAG.marks holds the
# wall time and the moments the console reached each step.
timed() {
  local tag=$1
  shift
  rm -f -- *_NormI.las "$tag".*
  /usr/bin/python3 "$REPO/bench/console_marks.py" "$tag.marks" "$tag.out" \
    -- "$@" 2>"$tag.err" || log "warning: $tag exited with status $? (see $PWD/$tag.err)"
}

for set in "${SETS[@]}"; do
  simulate "$set"
  cd "$WORK/$set"
  log "$set: LAS_Vordix (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  timed single /usr/bin/time -v -o single.rank0.time stdbuf -o0 "$TOOL" "${TOOL_ARGS[@]}"
  md5sum -- *_NormI.las >single.md5
  for n in $RANKS; do
    log "$set: LAS_Vordix_mpi on $n ranks (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    timed "mpi$n" mpirun --oversubscribe -n "$n" -x LD_PRELOAD="$TRAFFIC" sh -c \
      'exec /usr/bin/time -v -o "$0.rank$OMPI_COMM_WORLD_RANK.time" stdbuf -o0 "$@"' \
      "mpi$n" "$MPI_TOOL" "${TOOL_ARGS[@]}"
    md5sum --quiet -c single.md5 >/dev/null || log "warning: $set on $n ranks: outputs differ"
  done
  cd - >/dev/null
done
/usr/bin/python3 "$REPO/bench/mpi_scaling_table.py" "$WORK" "$RANKS" "${SETS[@]}" |
  tee "$WORK/mpi_scaling.txt"
