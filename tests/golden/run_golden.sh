#!/usr/bin/env bash
# Golden comparison of two builds: runs LAS_Vordix, LAS_Vordix_mpi, simulate_survey and
# libKELDARO_LiDAR.so of BASE_BUILD and of NEW_BUILD on the same inputs and compares the
# exit status, standard output (elapsed time masked), standard error, the names of the files
# left behind and every byte of every file. See README.md beside this script.
#
#   tests/golden/run_golden.sh BASE_BUILD NEW_BUILD
#
# Environment: GOLDEN_ONLY=REGEX runs only the cases whose name matches (the fixtures are
# still simulated); GOLDEN_KEEP=1 keeps the work folder (the results of differing cases are
# under cases/); GOLDEN_REALDATA=DIR the real LAS samples (default ../shared/realdata beside
# the repository). Exit status: 0 when every case agrees, 1 when one differs, 2 on misuse.
# Argument lists kept in strings ($std, $(p6 ...)) are split into words on purpose.
# shellcheck disable=SC2046,SC2086
set -u

usage() {
  echo "usage: $0 BASE_BUILD NEW_BUILD" >&2
  exit 2
}
[[ $# -eq 2 ]] || usage

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
realdata="${GOLDEN_REALDATA:-$here/../../../shared/realdata}"
only="${GOLDEN_ONLY:-}"
PY=python3
[[ -x /usr/bin/python3 ]] && PY=/usr/bin/python3

declare -A build run_dir escaped
for side in base new; do
  [[ $side == base ]] && dir="$1" || dir="$2"
  [[ -d "$dir" ]] || { echo "no build folder $dir" >&2; exit 2; }
  build[$side]="$(cd "$dir" && pwd -P)"
  for f in LAS_Vordix LAS_Vordix_mpi simulate_survey libKELDARO_LiDAR.so; do
    [[ -f "${build[$side]}/$f" ]] || { echo "missing ${build[$side]}/$f" >&2; exit 2; }
  done
done
have_mpi=0
command -v mpirun >/dev/null && have_mpi=1
# Open MPI refuses root without these; more ranks than cores need --oversubscribe.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export LC_ALL=C

work="$(mktemp -d /tmp/golden.XXXXXX)"
run_dir=([base]="$work/run1" [new]="$work/run2")
for side in base new; do # the folders as extended regular expressions, for masking
  escaped[build$side]=$(printf '%s' "${build[$side]}" | sed 's/[][\.*^$#+?(){}|]/\\&/g')
  escaped[run$side]=$(printf '%s' "${run_dir[$side]}" | sed 's/[][\.*^$#+?(){}|]/\\&/g')
done
fix="$work/fixtures"
res="$work/result"
mkdir -p "$fix/empty" "$work/cases"

unmount_all() {
  # Mounts a case left behind (an interrupted run), deepest first.
  awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r m; do umount -l "$m" 2>/dev/null; done
}
cleanup() {
  local pids
  pids=$(jobs -p)
  [[ -n $pids ]] && kill $pids 2>/dev/null
  wait
  unmount_all
  if [[ "${GOLDEN_KEEP:-0}" == 1 ]]; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

can_mount=0
mkdir "$work/probe_mount"
if mount -t tmpfs -o size=64k tmpfs "$work/probe_mount" 2>/dev/null; then
  umount "$work/probe_mount" && can_mount=1
fi
rmdir "$work/probe_mount"

# ---- Running one case on both builds ---------------------------------------------------

count=0 agreed=0 differed=0 skipped=0
differing=()
started=$SECONDS

# Sets the c_* variables of a case from its words:
#   NAME FIXTURE [OPTION ...] -- PROGRAM ARG ...
# OPTION: env=VAR=VALUE, prep=FUNCTION and post=FUNCTION (run in the case folder before and
# after the program), cwd=SUBFOLDER, stdout=closed|full|noreader, ulimit=KILOBYTES.
# PROGRAM: tool, mpi:RANKS, sim, probe (lib_probe.py on the build's library), exports.
# In ARG, @B@ stands for the build folder.
parse_case() {
  c_name=$1 c_fixture=$2
  shift 2
  c_env=() c_prep=() c_post=() c_cwd=. c_stdout=file c_ulimit="" c_mpi=0
  while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
      env=*) c_env+=("${1#env=}") ;;
      prep=*) c_prep+=("${1#prep=}") ;;
      post=*) c_post+=("${1#post=}") ;;
      cwd=*) c_cwd=${1#cwd=} ;;
      stdout=*) c_stdout=${1#stdout=} ;;
      ulimit=*) c_ulimit=${1#ulimit=} ;;
      *) echo "bad case option $1 in $c_name" >&2; exit 2 ;;
    esac
    shift
  done
  shift
  local program=$1
  shift
  case $program in
    tool) c_cmd=(@B@/LAS_Vordix "$@") ;;
    mpi:*)
      c_mpi=1
      c_cmd=(mpirun --oversubscribe -n "${program#mpi:}" -x LD_LIBRARY_PATH)
      local e
      for e in "${c_env[@]}"; do c_cmd+=(-x "${e%%=*}"); done
      c_cmd+=(@B@/LAS_Vordix_mpi "$@")
      ;;
    sim) c_cmd=(@B@/simulate_survey "$@") ;;
    probe) c_cmd=("$PY" "$here/lib_probe.py" @B@/libKELDARO_LiDAR.so "$@") ;;
    exports)
      c_cmd=(bash -c 'nm -D --defined-only "$1" | awk "{ print \$2, \$3 }"' exports
        @B@/libKELDARO_LiDAR.so)
      ;;
    *) echo "bad program $program in $c_name" >&2; exit 2 ;;
  esac
}

# Runs the case with one build in a fresh copy of its fixture (BASE in run1, NEW in run2, so
# that both can run at once) and keeps the status, the two streams and the folder under
# $res/SIDE.
run_side() {
  local side=$1 b=${build[$1]} out="$res/$1" run=${run_dir[$1]} cmd=() a h
  : >"$out/stdout"
  rm -rf "$run"
  cp -a "$fix/$c_fixture" "$run"
  for a in "${c_cmd[@]}"; do cmd+=("${a//@B@/$b}"); done
  [[ $c_stdout == noreader ]] && cmd=("$PY" "$here/no_reader.py" "${cmd[@]}")
  for h in "${c_prep[@]}"; do (cd "$run" && "$h"); done
  (
    cd "$run/$c_cwd" || exit 125
    [[ -n $c_ulimit ]] && ulimit -v "$c_ulimit"
    export LD_LIBRARY_PATH="$b"
    for a in "${c_env[@]}"; do export "${a?}"; done
    case $c_stdout in
      closed) exec timeout 120 "${cmd[@]}" >&- 2>"$out/stderr" ;;
      full) exec timeout 120 "${cmd[@]}" >/dev/full 2>"$out/stderr" ;;
      *) exec timeout 120 "${cmd[@]}" >"$out/stdout" 2>"$out/stderr" ;;
    esac
  ) </dev/null
  echo $? >"$out/status"
  for h in "${c_post[@]}"; do (cd "$run" && "$h"); done
  mv "$run" "$out/dir"
}

# A text with the build and run folders and the elapsed times masked; for the distributed run
# also the progress lines (whose place depends on which rank finishes first), the blank pieces
# around them, mpirun's framed notes on standard error and the stop line of a rank that mpirun
# ended after another rank failed (whether that rank was still running is a matter of timing).
masked() { # FILE SIDE stdout|stderr
  local sub="s#${escaped[build$2]}#@BUILD@#g; s#${escaped[run$2]}#@RUN@#g"
  local times='s/(Elapsed CPU time )[0-9.]+( seconds)/\1N\2/g
s/(returns in )[0-9.]+ s \([0-9.]+ (million returns per second)/\1N s (N \2/'
  if [[ $c_mpi == 1 && $3 == stdout ]]; then
    tr '\r' '\n' <"$1" | grep -av '^ *$' | grep -avE '^  \.\.\. [0-9]+ of [0-9]+ files [a-z]+ *$' |
      sed -E -e "$sub" -e "$times"
  elif [[ $c_mpi == 1 ]]; then
    awk '/^-+$/ && length($0) >= 20 { framed = !framed; next } !framed && !/^\[[^]]*:[0-9]+\]/' "$1" |
      grep -av '^error: stopped by SIGTERM; ' |
      sed -E -e "$sub" -e "$times"
  else
    sed -E -e "$sub" -e "$times" "$1"
  fi
}

# Whether a text output (a -qc record or a page, which name the program by its path) agrees
# with the build and run folders masked.
same_text_masked() { # NAME
  [[ $1 == *.json || $1 == *.html ]] || return 1
  local sb="s#${escaped[buildbase]}#@BUILD@#g; s#${escaped[runbase]}#@RUN@#g"
  local sn="s#${escaped[buildnew]}#@BUILD@#g; s#${escaped[runnew]}#@RUN@#g"
  cmp -s <(sed -E -e "$sb" "$res/base/dir/$1") <(sed -E -e "$sn" "$res/new/dir/$1")
}

listing() { (cd "$1" && find . -mindepth 1 -printf '%P %y\n' | sort); }

# Adds a short diff of two texts to the case's detail, carriage returns as line ends.
short_diff() {
  diff -a <(tr '\r' '\n' <"$1") <(tr '\r' '\n' <"$2") | head -n 8 | cut -c1-160 |
    sed 's/^/      /' >>"$res/detail"
}

compare() {
  local b="$res/base" n="$res/new" what=() s name sb sn
  : >"$res/detail"
  read -r sb <"$b/status"
  read -r sn <"$n/status"
  [[ $sb == "$sn" ]] || what+=("status $sb vs $sn")
  for s in stdout stderr; do
    masked "$b/$s" base $s >"$b/$s.masked"
    masked "$n/$s" new $s >"$n/$s.masked"
    if ! cmp -s "$b/$s.masked" "$n/$s.masked"; then
      what+=("$s")
      echo "    $s (< base, > new):" >>"$res/detail"
      short_diff "$b/$s.masked" "$n/$s.masked"
    fi
  done
  listing "$b/dir" >"$b/listing"
  listing "$n/dir" >"$n/listing"
  if ! cmp -s "$b/listing" "$n/listing"; then
    what+=("files left")
    echo "    files (< base, > new):" >>"$res/detail"
    short_diff "$b/listing" "$n/listing"
  fi
  while read -r name; do
    if ! cmp -s "$b/dir/$name" "$n/dir/$name" && ! same_text_masked "$name"; then
      what+=("bytes of $name")
      printf '    %s: %s bytes vs %s, %s bytes differ, first at byte %s\n' "$name" \
        "$(stat -c %s "$b/dir/$name")" "$(stat -c %s "$n/dir/$name")" \
        "$(cmp -l "$b/dir/$name" "$n/dir/$name" 2>/dev/null | wc -l)" \
        "$(cmp "$b/dir/$name" "$n/dir/$name" 2>&1 | sed -En 's/.* (byte|char) ([0-9]+).*/\2/p; s/.*EOF on .* after byte ([0-9]+).*/\1 (EOF)/p')" \
        >>"$res/detail"
    fi
  done < <(comm -12 "$b/listing" "$n/listing" | sed -n 's/ f$//p')
  c_what=$(IFS=,; echo "${what[*]}")
  [[ ${#what[@]} -eq 0 ]]
}

# golden NAME FIXTURE [OPTION ...] -- PROGRAM ARG ...: one case, one line of output.
golden() {
  parse_case "$@"
  [[ -n $only && ! $c_name =~ $only ]] && return 0
  count=$((count + 1))
  if [[ ! -d "$fix/$c_fixture" ]]; then
    differed=$((differed + 1))
    differing+=("$c_name")
    printf 'DIFF  %s: no input folder %s (its simulation failed)\n' "$c_name" "$c_fixture"
    return 0
  fi
  rm -rf "$res"
  mkdir -p "$res/base" "$res/new"
  run_side base &
  run_side new &
  wait
  if compare; then
    agreed=$((agreed + 1))
    printf 'ok    %s\n' "$c_name"
  else
    differed=$((differed + 1))
    differing+=("$c_name")
    printf 'DIFF  %s: %s\n' "$c_name" "$c_what"
    cat "$res/detail"
    mv "$res" "$work/cases/$count"
  fi
}

skip() { # NAME REASON
  [[ -n $only && ! $1 =~ $only ]] && return 0
  count=$((count + 1)) skipped=$((skipped + 1))
  printf 'skip  %s: %s\n' "$1" "$2"
}

# ---- Inputs --------------------------------------------------------------------------------

declare -A args # the LAS_Vordix arguments the simulator printed for each survey

# simulated NAME OPTION ...: a comparison of the two simulators; BASE's survey becomes the
# input folder NAME of later cases.
simulated() {
  local name=$1 saved_only=$only
  shift
  only=""
  golden "sim/$name" empty -- sim --out . "$@"
  only=$saved_only
  if [[ -d "$res/base/dir" && $(<"$res/base/status") == 0 ]]; then
    mv "$res/base/dir" "$fix/$name"
    args[$name]=$(tail -n 1 "$res/base/stdout" | sed 's/^LAS_Vordix //')
  elif [[ -d "$work/cases/$count/base/dir" && $(<"$work/cases/$count/base/status") == 0 ]]; then
    cp -a "$work/cases/$count/base/dir" "$fix/$name"
    args[$name]=$(tail -n 1 "$work/cases/$count/base/stdout" | sed 's/^LAS_Vordix //')
  fi
}

# derive NAME FROM CHANGE ...: a copy of input folder FROM broken by golden_inputs.py.
derive() {
  local name=$1 from=$2 change
  shift 2
  [[ -d "$fix/$from" ]] || return 0
  cp -a "$fix/$from" "$fix/$name"
  for change in "$@"; do "$PY" "$here/golden_inputs.py" break "$fix/$name" "$change"; done
}

# A one-file input folder in.las / traj.txt / list.txt from a one-file survey.
as_in() { # NAME FROM
  [[ -d "$fix/$2" ]] || return 0
  mkdir -p "$fix/$1"
  cp "$fix/$2/survey_01.las" "$fix/$1/in.las"
  cp "$fix/$2/traj.txt" "$fix/$1/traj.txt"
  echo in.las >"$fix/$1/list.txt"
}

echo "golden: base ${build[base]}"
echo "golden: new  ${build[new]}"

# Surveys, each simulated by both simulators (compared as cases of their own).
simulated demo --files 2 --points 100000 --passes 3 --exponent 1.5 --noise 0.03 --seed 2024
simulated gains --files 2 --points 10000 --exponent 1.3 --noise 0.05 --line-gains 1,0.5,1.3 \
  --seed 11
v="--files 2 --points 6000 --exponent 1.6 --seed 9"
simulated las10 $v --version 1.0 --format 1 --gap 7
simulated las12f3 $v --version 1.2 --format 3
simulated las13f1 $v --version 1.3 --format 1
simulated las13f3 $v --version 1.3 --format 3 --extra-bytes 3
simulated las14f1 $v --version 1.4 --format 1
simulated las14f6 $v --version 1.4 --format 6 --extra-bytes 7 --evlr 300
simulated las14f7 $v --version 1.4 --format 7 --evlr 1 --gap 5
simulated las14adjusted --files 2 --points 10000 --exponent 1.7 --seed 4 --version 1.4 \
  --format 6 --extra-bytes 12 --evlr 2000 --time-offset 1.5e8 --line-gains 1,0.7
simulated one --files 1 --prefix survey --points 2000 --seed 3
simulated one21k --files 1 --prefix survey --points 21000 --seed 3
simulated three --files 3 --points 6000 --seed 7 --noise 0.1 --exponent 1.3
simulated warn --files 2 --points 3000 --seed 5
simulated flat --files 2 --points 3000 --seed 5 --exponent 0
simulated passes --files 3 --points 4000 --passes 5 --density 4 --rate 100 --seed 12 \
  --line-gains 0.8,1.2 --noise 0.02

# The simulator's own refusals (status 2) and help.
k=0
for o in "--help" "--points 5" "--points 1e3" "--format 2" "--version 1.5" \
  "--format 3 --version 1.1" "--format 6" "--extra-bytes 3" "--evlr 10 --version 1.3" \
  "--prefix a/b" "--line-gains 1,x" "--seed" "--bogus 1" "stray" "--noise=0.7"; do
  k=$((k + 1))
  golden "sim/refused-$k ($o)" empty -- sim --out out $o
done

# Input folders made from the surveys and the real samples.
"$PY" "$here/golden_inputs.py" cli "$(mkdir -p "$fix/cli" && echo "$fix/cli")"
if [[ -d "$fix/las12f3" && -d "$fix/las14f6" ]]; then
  mkdir "$fix/mixed"
  cp "$fix/las12f3/survey_01.las" "$fix/las12f3/traj.txt" "$fix/las12f3/list.txt" "$fix/mixed/"
  cp "$fix/las14f6/survey_02.las" "$fix/mixed/"
fi
as_in in one
as_in in21k one21k
for c in more-records offset-past-end four-billion-records record-length-0 x-scale-0 \
  y-scale-nan z-scale-minus-inf x-offset-inf max-z-inf max-x-nan min-y-minus-inf min-x-inf \
  gps-time-nan gps-time-inf mirrored-x trajectory-time-nan trajectory-x-minus-inf \
  trajectory-z-1e999 half-trajectory; do
  derive "in-$c" in "$c"
done
for c in records-29-bytes count64-too-large evlr-inside-records; do
  derive "v14-$c" las14f6 "$c"
done
for c in trajectory-hole encoding-adjusted adjusted-times-week-header \
  trajectory-other-time-scale; do
  derive "warn-$c" warn "$c"
done
derive three-last-cut three last-file-cut
derive three-short-trajectory three trajectory-two-thirds
derive three-blocked three
[[ -d "$fix/three-blocked" ]] && mkdir "$fix/three-blocked/survey_03_NormI.las"
if [[ -d "$fix/in" ]]; then
  # Listed names that are no LAS files; a folder where a temporary folder goes; a user's file
  # of the name a partial output would have, once with the output's name taken by a folder.
  mkdir "$fix/odd" && cp "$fix/in/traj.txt" "$fix/odd/"
  mkdir "$fix/odd/d.las" && mkfifo "$fix/odd/p.las"
  echo d.las >"$fix/odd/list_d.txt"
  echo p.las >"$fix/odd/list_p.txt"
  mkdir -p "$fix/sub/data"
  cp "$fix/in/in.las" "$fix/sub/data/" && cp "$fix/in/traj.txt" "$fix/sub/"
  echo data/in.las >"$fix/sub/list.txt"
  cp -a "$fix/sub" "$fix/sub-blocked" && echo "not a folder" >"$fix/sub-blocked/tmp_RAI_data"
  cp -a "$fix/in" "$fix/partial" && echo "the user's notes" >"$fix/partial/in_NormI.las.partial"
  cp -a "$fix/partial" "$fix/partial-blocked" && mkdir "$fix/partial-blocked/in_NormI.las"
fi
if [[ -d "$fix/in21k" ]]; then
  mkdir -p "$fix/disk/stage" "$fix/disk/disk"
  cp "$fix/in21k/in.las" "$fix/in21k/list.txt" "$fix/disk/stage/"
  cp "$fix/in21k/traj.txt" "$fix/disk/"
fi
real() { # NAME LAS TRAJECTORY: a real sample with its trajectory
  [[ -f "$realdata/$2" ]] || return 0
  mkdir "$fix/$1"
  cp "$realdata/$2" "$fix/$1/"
  if [[ -f "$realdata/$3" ]]; then cp "$realdata/$3" "$fix/$1/traj.txt"; else printf '%b' "$3" >"$fix/$1/traj.txt"; fi
  echo "$2" >"$fix/$1/list.txt"
}
real sample_c pdal_sample_c.las pdal_sample_c_traj_rebuilt.xyzt.txt
real autzen pdal_autzen-thin.las pdal_autzen-thin_traj_rebuilt.xyzt.txt
real mvk pdal_mvk-thin.las "2047500 1270000 3000 338800\n2047501 1270001 3001 340800\n"
real leeward leeward_points.las leeward_traj_utm11.xyzt.txt
for f in pdal_test1_4 pdal_autzen_trim_7; do
  if [[ -f "$realdata/$f.las" ]]; then
    mkdir "$fix/$f" && "$PY" "$here/golden_inputs.py" later-pass "$realdata/$f.las" "$fix/$f"
  fi
done

# ---- Hooks of the cases that need surroundings ------------------------------------------------

read_only_data() { mount --bind data data && mount -o remount,bind,ro data; }
unmount_data() { umount data; }
small_disk() { mount -t tmpfs -o size=1m tmpfs disk && cp stage/* disk/; }
# The file system's contents survive it, so that they are compared like any folder's.
keep_small_disk() {
  mkdir .kept && cp -a disk/. .kept/ && umount disk && cp -a .kept/. disk/ && rm -rf .kept
}

# ---- Cases -----------------------------------------------------------------------------------

std="list.txt traj.txt 1 1 10 3600"

# The demo survey, in memory and through the re-read path.
golden "tool/demo" demo -- tool ${args[demo]:-$std}
golden "tool/demo re-read" demo env=LAS_VORDIX_PAIR_MEMORY=1 -- tool ${args[demo]:-$std}

# Every combination of the options; -e takes a value, -qc a file name.
for mask in $(seq 0 31); do
  o=()
  ((mask & 1)) && o+=(-tr)
  ((mask & 2)) && o+=(-n)
  ((mask & 4)) && o+=(-gains)
  ((mask & 8)) && o+=(-e 1.5)
  ((mask & 16)) && o+=(-qc qc.json)
  golden "options/[${o[*]}]" gains -- tool $std "${o[@]}"
done
golden "options/-gains -e 0" gains -- tool $std -gains -e 0
golden "options/-gains -e 6 -tr" gains -- tool $std -gains -e 6 -tr
golden "options/reordered -qc -e -gains -tr" gains -- tool $std -qc qc.json -e 2.5 -gains -tr
golden "options/-qc into a missing folder" gains -- tool $std -gains -qc nodir/qc.json
golden "options/five passes -gains -qc" passes -- tool $std -gains -qc qc.json
for o in "" "-n" "-tr" "-gains -qc qc.json" "-n -gains -e 3"; do
  golden "options/re-read [$o]" gains env=LAS_VORDIX_PAIR_MEMORY=1 -- tool $std $o
done
golden "options/pair memory of 100 kB" gains env=LAS_VORDIX_PAIR_MEMORY=100000 -- tool $std

# LAS versions and point formats.
for s in las10 las12f3 las13f1 las13f3 las14f1 las14f6 las14f7 mixed; do
  golden "versions/$s" $s -- tool $std
done
golden "versions/las13f3 -tr" las13f3 -- tool $std -tr
golden "versions/las14f6 re-read" las14f6 env=LAS_VORDIX_PAIR_MEMORY=1 -- tool $std
golden "versions/las14 adjusted time" las14adjusted -- tool $std
golden "versions/las14 adjusted time -gains -qc" las14adjusted -- tool $std -gains -qc qc.json
for c in records-29-bytes count64-too-large evlr-inside-records; do
  golden "versions/refused $c" "v14-$c" -- tool $std
done

# Real samples.
if [[ -d "$fix/sample_c" ]]; then
  r="list.txt traj.txt 1 1 10 100000"
  golden "real/sample_c" sample_c -- tool $r
  golden "real/sample_c -gains -qc" sample_c -- tool $r -gains -qc qc.json
  golden "real/sample_c re-read -tr" sample_c env=LAS_VORDIX_PAIR_MEMORY=1 -- tool $r -tr
  golden "real/autzen-thin" autzen -- tool list.txt traj.txt 30 30 10 100000
  golden "real/mvk-thin" mvk -- tool list.txt traj.txt 30 30 10 100000
  golden "real/leeward single line" leeward -- tool $std
  golden "real/test1_4 with a later pass" pdal_test1_4 -- tool $std
  golden "real/autzen_trim_7 with a later pass" pdal_autzen_trim_7 -- tool $std -gains
else
  skip "real/*" "no real samples in $realdata"
fi

# Command lines and list files the tool refuses (one shared input folder).
p6() { echo "$1" traj.txt "${2:-1}" "${3:-1}" "${4:-10}" "${5:-3600}"; }
golden "cli/no arguments" cli -- tool
golden "cli/five arguments" cli -- tool list_good.txt traj.txt 1 1 10
golden "cli/extra word" cli -- tool $(p6 list_good.txt) extra
golden "cli/-n -N" cli -- tool $(p6 list_good.txt) -n -N
golden "cli/-gains -e without value" cli -- tool $(p6 list_good.txt) -gains -e
golden "cli/-qc without value" cli -- tool $(p6 list_good.txt) -qc
golden "cli/--tr" cli -- tool $(p6 list_good.txt) --tr
golden "cli/option first" cli -- tool -n $(p6 list_good.txt)
# Malformed and out-of-range numbers: distance|radius|min time|max time.
while IFS='|' read -r -u3 d r t0 t1; do
  golden "cli/numbers [$d|$r|$t0|$t1]" cli -- tool list_good.txt traj.txt "$d" "$r" "$t0" "$t1"
done 3<<'TABLE'
1,5|1|10|3600
1|1e3|10|3600
1|1|+5|3600
1|1|10| 5
1.2.3|1|10|3600
1|--5|10|3600
1|1|.|3600
1|1|10|-
1|1|10|abc
1|x|y|z
0|1|10|3600
1|-5|10|3600
1|0.99|10|3600
1|1||3600
1|1|10|5-
1|1|10|10.
TABLE
golden "cli/-e 7" cli -- tool $(p6 list_good.txt) -gains -e 7
golden "cli/-e 2,5" cli -- tool $(p6 list_good.txt) -e 2,5 -gains
golden "cli/-e without -gains, -tr with -n" cli -- tool $(p6 list_norm.txt) -e 3 -tr -n
for l in list_empty list_blank nolist list_missing list_short50 list_short150 list_bad list_f0 \
  list_twice list_twice_path list_norm list_65536 list_65535; do
  golden "cli/$l" cli -- tool $(p6 $l.txt)
done
golden "cli/list_norm -n" cli -- tool $(p6 list_norm.txt) -n
golden "cli/no trajectory" cli -- tool list_good.txt notraj.txt 1 1 10 3600

# Broken inputs: each a copy of a 2000-return survey with one thing wrong.
for c in more-records offset-past-end four-billion-records record-length-0 x-scale-0 \
  y-scale-nan z-scale-minus-inf x-offset-inf max-z-inf max-x-nan min-y-minus-inf min-x-inf \
  gps-time-nan gps-time-inf mirrored-x trajectory-time-nan trajectory-x-minus-inf \
  trajectory-z-1e999 half-trajectory; do
  golden "broken/$c" "in-$c" -- tool $std
done
golden "broken/list names a folder" odd -- tool list_d.txt traj.txt 1 1 10 3600
golden "broken/list names a pipe" odd -- tool list_p.txt traj.txt 1 1 10 3600
golden "broken/file where the temporary folder goes" sub-blocked -- tool $std
golden "broken/user's .partial file" partial -- tool $std
golden "broken/user's .partial file, output name taken" partial-blocked -- tool $std
if [[ $can_mount == 1 ]]; then
  golden "broken/read-only output folder" sub prep=read_only_data post=unmount_data -- tool $std
  golden "broken/full disk (temporary file)" disk prep=small_disk post=keep_small_disk \
    cwd=disk -- tool list.txt ../traj.txt 1 1 10 3600
  golden "broken/full disk (output)" disk prep=small_disk post=keep_small_disk \
    cwd=disk -- tool list.txt ../traj.txt 0.3 1 10 3600
else
  skip "broken/read-only and full file systems" "cannot mount here"
fi
golden "broken/standard output closed" in stdout=closed -- tool $std
golden "broken/standard output without reader" in stdout=noreader -- tool $std
golden "broken/standard output full" in stdout=full -- tool $std
for kb in 10240 16384 65536; do
  golden "broken/address space $kb kB" in ulimit=$kb -- tool $std
done

# Surveys the model cannot trust: warnings on standard error.
golden "warnings/exponent at the bound" flat -- tool $std
golden "warnings/few pairs" warn -- tool list.txt traj.txt 0.05 1 10 3600
golden "warnings/-tr clamping" warn -- tool $std -tr
for c in trajectory-hole encoding-adjusted adjusted-times-week-header \
  trajectory-other-time-scale; do
  golden "warnings/$c" "warn-$c" -- tool $std
done

# The distributed twin.
if [[ $have_mpi == 1 ]]; then
  for n in 1 2 3; do
    r="$n rank" && ((n > 1)) && r+=s
    golden "mpi/$r" three -- mpi:$n $std
    golden "mpi/$r -n" three -- mpi:$n $std -n
    golden "mpi/$r -tr" three -- mpi:$n $std -tr
    golden "mpi/$r re-read -tr" three env=LAS_VORDIX_PAIR_MEMORY=1 -- mpi:$n $std -tr
  done
  golden "mpi/3 ranks demo" demo -- mpi:3 ${args[demo]:-$std}
  golden "mpi/2 ranks las14f6 re-read -n" las14f6 env=LAS_VORDIX_PAIR_MEMORY=1 -- mpi:2 $std -n
  golden "mpi/2 ranks re-read -gains -qc" three env=LAS_VORDIX_PAIR_MEMORY=1 -- mpi:2 $std -gains -qc qc.json
  golden "mpi/2 ranks five passes" passes -- mpi:2 $std
  # A failure on any rank; then refusals before any rank pairs.
  for n in 1 2 3; do
    r="$n rank" && ((n > 1)) && r+=s
    golden "mpi/$r last file cut" three-last-cut -- mpi:$n $std
    golden "mpi/$r last output blocked" three-blocked -- mpi:$n $std
    golden "mpi/$r trajectory short of the last file" three-short-trajectory -- mpi:$n $std
  done
  golden "mpi/2 ranks -gains refused" three -- mpi:2 $std -gains
  golden "mpi/3 ranks -qc refused" three -- mpi:3 $std -tr -qc qc.json
  golden "mpi/1 rank no arguments" cli -- mpi:1
  golden "mpi/2 ranks invalid number" cli -- mpi:2 $(p6 list_good.txt 1 1e3)
  golden "mpi/3 ranks missing file" cli -- mpi:3 $(p6 list_missing.txt)
  golden "mpi/1 rank name twice" cli -- mpi:1 $(p6 list_twice.txt)
  golden "mpi/2 ranks output over input" cli -- mpi:2 $(p6 list_norm.txt)
else
  skip "mpi/*" "mpirun not found"
fi

# The library: its exports and each function on fixed inputs.
golden "library/exports" empty -- exports
for g in sorts names numbers flags headers banner; do
  golden "library/$g" empty -- probe $g
done
golden "library/check_las" cli -- probe check good.las a.las f0.las short50.las short150.las \
  bad.las missing.las traj.txt
for s in las13f3 las14f6; do
  golden "library/check_las $s" $s -- probe check survey_01.las
done
golden "library/update_header" in-more-records -- probe update in.las
golden "library/update_header refusals" cli -- probe update good.las f0.las bad.las short50.las

# ---- Summary -------------------------------------------------------------------------------

echo
printf 'golden: %d cases, %d agree, %d differ, %d skipped, %d s\n' \
  "$count" "$agreed" "$differed" "$skipped" $((SECONDS - started))
if [[ $differed -gt 0 ]]; then
  printf 'golden: differing: %s\n' "${differing[0]}"
  printf '                   %s\n' "${differing[@]:1}"
  exit 1
fi
exit 0
