#!/usr/bin/env bash
# Wall time and peak memory of LAS_Vordix on one survey as LAS and as LAZ
# (each file compressed with LAS_Vordix_laz), on the run's 2 threads pinned
# to 2 cores, RUNS runs of each in turn: the best times and the median of the
# runs' ratios; the outputs are checked to agree.
#
#   bench/laz_run_times.sh BUILD [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-3}
work=$(mktemp -d /tmp/laz_run_times.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/simulate_survey" --points 2000000 --files 2 --passes 3 --seed 1 --exponent 1 \
  --noise 0 --out "$work/las" >/dev/null
mkdir "$work/laz"
cp "$work/las/traj.txt" "$work/laz/"
: >"$work/laz/list.txt"
for f in "$work"/las/survey_*.las; do
  base=$(basename "$f" .las)
  "$build/LAS_Vordix_laz" compress "$f" "$work/laz/$base.laz" >/dev/null
  echo "$base.laz" >>"$work/laz/list.txt"
done
cores=$(taskset -pc $$ | sed 's/.*: //' | cut -d, -f1 | cut -d- -f1)
pin="taskset -c $cores,$((cores + 1))"
once() {  # form: one run's wall time in seconds and peak resident memory in MB
  local form=$1
  rm -f "$work/$form"/*_NormI.*
  (cd "$work/$form" && LAS_VORDIX_THREADS=2 /usr/bin/time -v $pin "$build/LAS_Vordix" \
    list.txt traj.txt 1 1 10 3600 >/dev/null 2>time.log)
  local wall mb
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$form/time.log" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  mb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$form/time.log" |
    awk '{ printf "%.0f", $1 / 1024 }')
  echo "$wall $mb"
}
# The two forms in turn, so that both meet the same load of the machine.
: >"$work/runs"
for _ in $(seq "$runs"); do
  read -r s1 m1 < <(once las)
  read -r s2 m2 < <(once laz)
  echo "$s1 $m1 $s2 $m2" >>"$work/runs"
done
read -r las_s las_mb laz_s laz_mb < <(awk '
  { if (NR == 1 || $1 < a) { a = $1; am = $2 } if (NR == 1 || $3 < b) { b = $3; bm = $4 } }
  END { print a, am, b, bm }' "$work/runs")
ratio=$(awk '{ print $3 / $1 }' "$work/runs" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
for f in "$work"/laz/survey_*_NormI.laz; do
  "$build/LAS_Vordix_laz" decompress "$f" "$work/check.las" >/dev/null
  cmp -s "$work/check.las" "$work/las/$(basename "$f" .laz).las" ||
    { echo "outputs differ: $(basename "$f")" >&2; exit 1; }
  rm -f "$work/check.las"
done
printf '| form | best wall s | its peak MB |\n|---|---|---|\n'
printf '| LAS | %s | %s |\n| LAZ | %s | %s |\n' "$las_s" "$las_mb" "$laz_s" "$laz_mb"
awk "BEGIN { printf \"LAZ / LAS: %.2f of the best times, %.2f the median of %d runs in turn\n\", \
  $laz_s / $las_s, $ratio, $runs }"
