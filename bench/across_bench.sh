#!/usr/bin/env bash
# The cost of -across: one block of 3 M returns flown by 4 lines, simulated once as one file,
# as its 4 flight strips and as 1,030 tiles of 60 m; each run ROUNDS times (default 3), the
# median wall time and the largest peak memory of its rounds, as a markdown table.
#   bench/across_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vordix_across_bench}
rounds=${ROUNDS:-3}
sim=$build/simulate_survey
tool=$build/LAS_Vordix
common="--files 1 --passes 4 --points 3000000 --seed 11 --noise 0.05 --density 0.5"

mkdir -p "$work"
declare -A layout=([block]="" [strips]="--layout strips" [tiles]="--layout tiles --tile 60")
for set in block strips tiles; do
  if [[ ! -f $work/$set/list.txt ]]; then
    rm -rf "${work:?}/$set"
    # shellcheck disable=SC2086
    "$sim" $common ${layout[$set]} --out "$work/$set" >"$work/$set.sim.txt"
  fi
done

# One run: "wall_seconds peak_kb total_pairs exponent".
measure() {  # measure SET OPTIONS...
  local dir=$work/$1
  shift
  (cd "$dir" && /usr/bin/time -f "%e %M" -o time.txt "$tool" list.txt traj.txt 1.5 1.5 10 3600 \
    -n "$@" >report.txt 2>/dev/null) || true
  local total exponent
  total=$(awk '/^Total:/ {print $2}' "$dir/report.txt")
  exponent=$(awk '/Optimal Range Normalization Exponent:/ {print $NF}' "$dir/report.txt")
  echo "$(tail -1 "$dir/time.txt") ${total:-stopped} ${exponent:--}"
}

row() {  # row LABEL SET OPTIONS...
  local label=$1 set=$2
  shift 2
  local walls=() peak=0 total exponent files returns=3000000
  for ((k = 0; k < rounds; k++)); do
    read -r wall kb total exponent < <(measure "$set" "$@")
    walls+=("$wall")
    ((kb > peak)) && peak=$kb
  done
  files=$(grep -c . "$work/$set/list.txt")
  local median
  median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  awk -v l="$label" -v f="$files" -v w="$median" -v m="$peak" -v t="$total" -v e="$exponent" \
    -v n="$returns" 'BEGIN {
      printf "| %s | %d | %s | %s | %.2f s | %.0f MB | %.2f us | %.0f B |\n", l, f, t, e, w, m / 1024,
        w / n * 1e6, m * 1024 / n }'
}

echo "| run | files | pairs | exponent | wall (median of $rounds) | peak memory | wall per return | peak per return |"
echo "|---|---|---|---|---|---|---|---|"
row "one file" block
row "4 strips, -across" strips -across
row "1,030 tiles of 60 m, -across" tiles -across
row "1,030 tiles of 60 m, without -across" tiles
