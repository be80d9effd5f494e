#!/usr/bin/env bash
# Times LAS_Vordix_trajectory from-cloud against a LAS_Vordix run on the same
# simulated survey (two-return pulses on the beam), and prints the rebuilt
# trajectory's position error against the simulator's own.
#
#   bench/trajectory_bench.sh [POINTS_PER_FILE] [--work DIR] [--build DIR]
#
# Default: 2 files of 2,000,000 returns in /tmp/trajectory_bench_work, reused
# on later runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
points=2000000
work=/tmp/trajectory_bench_work
build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) points="$1"; shift ;;
  esac
done
survey="$work/$points"
if [ ! -f "$survey/list.txt" ]; then
  mkdir -p "$survey"
  "$build/simulate_survey" --out "$survey" --files 2 --points "$points" --seed 1 --beam-returns \
    >/dev/null
fi
cd "$survey"
timed() {  # label, command...: prints wall and processor seconds
  local label="$1"; shift
  /usr/bin/time -f "$label %e %U %S" "$@" >/dev/null 2>"$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  tail -1 "$work/time.txt"
}
rebuild=$(timed from-cloud "$build/LAS_Vordix_trajectory" from-cloud list.txt rebuilt.txt)
run=$(timed LAS_Vordix "$build/LAS_Vordix" list.txt traj.txt 1 1 10 3600)
read -r _ rw ru rs <<<"$rebuild"
read -r _ vw vu vs <<<"$run"
echo "survey: 2 files x $points returns ($survey)"
awk -v rw="$rw" -v rc="$(awk -v u="$ru" -v s="$rs" 'BEGIN { print u + s }')" \
    -v vw="$vw" -v vc="$(awk -v u="$vu" -v s="$vs" 'BEGIN { print u + s }')" 'BEGIN {
  printf "%-12s %8s %8s\n", "step", "wall", "cpu"
  printf "%-12s %8.2f %8.2f\n", "from-cloud", rw, rc
  printf "%-12s %8.2f %8.2f\n", "LAS_Vordix", vw, vc
  printf "from-cloud / LAS_Vordix: wall %.3f, cpu %.3f\n", rw / vw, rc / vc
}'
python3 "$root/bench/trajectory_error.py" rebuilt.txt traj.txt
