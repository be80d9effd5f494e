#!/usr/bin/env bash
# Benchmark of LAS_Vordix against the numpy/scipy peer on simulated surveys.
#
# For each chosen set: simulate the survey once (reused on later runs), run the tool and the
# peer one after the other under /usr/bin/time -v, time the tool's steps once more with
# step_times (the write step of the *_NormI.las copies on its own), compare reports and outputs,
# and print a table.
# Run with --help for the options.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/run_bench.sh [options] [SET ...]

Sets (default: all four, in this order):
  200k | small    2 files x    200,000 returns, 3 passes
  2m   | medium   2 files x  2,000,000 returns, 3 passes
  20m  | large    2 files x 20,000,000 returns, 6 passes (peer needs ~7 GB, several minutes)
  100x100k | many 100 files x   100,000 returns, 3 passes (per-file costs)

Options:
  --sets LIST      comma-separated sets, e.g. --sets 200k,2m (adds to positional SETs)
  --work DIR       work folder, one sub-folder per set (default $BENCH_WORK or /tmp/bench_work)
  --peer PATH      peer script (default $PEER_NUMPY, else /work/shared/bench/peer_numpy.py,
                   else ../shared/bench/peer_numpy.py beside the project)
  --repeat N       time every run N times and keep the fastest (default 1)
  --resimulate     simulate again even if matching data exist
  --no-build       use build/ as it is (default: build LAS_Vordix and simulate_survey)
  --no-peer        time the tool only (report/output columns show "-")
  -h, --help       this text

Every set folder keeps the logs: tool.out, tool.time (time -v), steps.* (step_times), peer.out, peer.err,
peer.time, report.diff (if the reports differ). The table is also written to WORK/results.txt.
EOF
}

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$REPO/build
WORK=${BENCH_WORK:-/tmp/bench_work}
PEER=${PEER_NUMPY:-}
REPEAT=1
DO_BUILD=1
DO_PEER=1
RESIM=0
SETS=()

add_sets() {  # add_sets NAME[,NAME...]
  local s
  for s in ${1//,/ }; do
    case "${s,,}" in
      200k | small) SETS+=(200k) ;;
      2m | medium) SETS+=(2m) ;;
      20m | large) SETS+=(20m) ;;
      100x100k | many) SETS+=(100x100k) ;;
      all) SETS+=(200k 2m 20m 100x100k) ;;
      *) echo "run_bench.sh: unknown set '$s' (200k|small, 2m|medium, 20m|large, 100x100k|many, all)" >&2; exit 2 ;;
    esac
  done
}

while (($#)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --sets) add_sets "${2:?--sets needs a value}"; shift ;;
    --sets=*) add_sets "${1#*=}" ;;
    --work) WORK=${2:?--work needs a value}; shift ;;
    --work=*) WORK=${1#*=} ;;
    --peer) PEER=${2:?--peer needs a value}; shift ;;
    --peer=*) PEER=${1#*=} ;;
    --repeat) REPEAT=${2:?--repeat needs a value}; shift ;;
    --repeat=*) REPEAT=${1#*=} ;;
    --resimulate) RESIM=1 ;;
    --no-build) DO_BUILD=0 ;;
    --no-peer) DO_PEER=0 ;;
    -*) echo "run_bench.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) add_sets "$1" ;;
  esac
  shift
done
((${#SETS[@]})) || SETS=(200k 2m 20m 100x100k)
mapfile -t SETS < <(printf '%s\n' "${SETS[@]}" | awk '!seen[$0]++')
[[ $REPEAT =~ ^[1-9][0-9]*$ ]] || { echo "run_bench.sh: --repeat must be a positive integer" >&2; exit 2; }

# The sets' simulator arguments and the reusable simulation.
source "$REPO/bench/survey_sets.sh"
TOOL_ARGS=(list.txt traj.txt 1 1 10 3600)

log() { echo "[bench $(date +%H:%M:%S)] $*" >&2; }

as_root() {
  if ((EUID == 0)); then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "run_bench.sh: need root to run: $*" >&2; return 1
  fi
}

apt_install() {
  log "installing $* with apt-get"
  as_root apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "$@" >/dev/null
}

# --- prerequisites --------------------------------------------------------------------------
[[ -x /usr/bin/time ]] || apt_install time
if ((DO_PEER)); then
  if [[ -z $PEER ]]; then
    for p in /work/shared/bench/peer_numpy.py "$REPO/../shared/bench/peer_numpy.py"; do
      [[ -f $p ]] && { PEER=$p; break; }
    done
  fi
  [[ -n $PEER && -f $PEER ]] || { echo "run_bench.sh: peer script not found (use --peer or PEER_NUMPY)" >&2; exit 1; }
  PEER=$(cd "$(dirname "$PEER")" && pwd)/$(basename "$PEER")
  [[ -x /usr/bin/python3 ]] || apt_install python3
  /usr/bin/python3 -c 'import numpy, scipy.spatial' 2>/dev/null || apt_install python3-numpy python3-scipy
fi
[[ -x /usr/bin/python3 ]] || apt_install python3   # the table helper needs it too

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

if ((DO_BUILD)); then
  log "building the release build in $BUILD_DIR"
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
    (cd "$REPO" && cmake --preset release >/dev/null)
  fi
  if ! cmake --build "$BUILD_DIR" -j2 --target LAS_Vordix simulate_survey step_times >"$WORK/build.log" 2>&1; then
    if [[ -x $BUILD_DIR/LAS_Vordix && -x $BUILD_DIR/simulate_survey ]]; then
      log "warning: build failed (see $WORK/build.log); using the binaries already in $BUILD_DIR"
    else
      cat "$WORK/build.log" >&2; exit 1
    fi
  fi
fi
TOOL=$BUILD_DIR/LAS_Vordix
SIM=$BUILD_DIR/simulate_survey
STEPS=$BUILD_DIR/step_times
for b in "$TOOL" "$SIM" "$STEPS"; do [[ -x $b ]] || { echo "run_bench.sh: $b missing" >&2; exit 1; }; done

# --- timed runs -----------------------------------------------------------------------------
# timed TAG CMD...: runs CMD in the current folder under time -v, REPEAT times, and keeps the
# logs of the fastest run as TAG.out, TAG.err, TAG.time, TAG.wall (seconds, ns clock), TAG.rc.
timed() {
  local tag=$1 k t0 t1 rc best=""
  shift
  for ((k = 1; k <= REPEAT; k++)); do
    [[ $tag == tool || $tag == steps ]] && clear_outputs
    rc=0
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$tag.time.try" "$@" >"$tag.out.try" 2>"$tag.err.try" || rc=$?
    t1=$(date +%s%N)
    if [[ -z $best ]] || ((t1 - t0 < best)); then
      best=$((t1 - t0))
      mv -f "$tag.out.try" "$tag.out"; mv -f "$tag.err.try" "$tag.err"; mv -f "$tag.time.try" "$tag.time"
      echo "$rc" >"$tag.rc"
      printf '%d.%09d\n' $((best / 1000000000)) $((best % 1000000000)) >"$tag.wall"
    fi
    ((rc == 0)) || log "warning: $tag exited with status $rc (see $PWD/$tag.out, $tag.err)"
  done
  rm -f "$tag.out.try" "$tag.err.try" "$tag.time.try"
}

clear_outputs() { rm -f -- *_NormI.las; }

run_set() {  # run_set SET
  local set=$1 dir=$WORK/$1
  simulate "$set"
  cd "$dir"
  rm -f tool.* tool_n.* steps.* peer.* report.diff
  # The step times first: the tool's run below then leaves the outputs that are compared.
  log "$set: step_times ($REPEAT run(s))"
  timed steps "$STEPS" "${TOOL_ARGS[@]}"
  log "$set: tool  ($REPEAT run(s))"
  timed tool "$TOOL" "${TOOL_ARGS[@]}"
  if ((DO_PEER)); then
    log "$set: peer  ($REPEAT run(s))"
    rm -rf peer_out
    mkdir -p peer_out
    timed peer /usr/bin/python3 "$PEER" "${TOOL_ARGS[@]}" --out peer_out
  fi
  cd - >/dev/null
}

for set in "${SETS[@]}"; do
  run_set "$set"
done

/usr/bin/python3 "$REPO/bench/bench_table.py" "$WORK" "${SETS[@]}" | tee "$WORK/results.txt"
