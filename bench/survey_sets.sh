# Sourced by the benchmark scripts: the simulated sets and their simulation,
# reused while the simulator's arguments and every listed file are unchanged.
# Needs WORK, SIM, RESIM and a log function.

# Simulator arguments of each set; the exact string is the key for reusing simulated data.
sim_args() {
  case "$1" in
    200k) echo "--points 200000 --files 2 --passes 3 --seed 1 --exponent 1 --noise 0" ;;
    2m) echo "--points 2000000 --files 2 --passes 3 --seed 1 --exponent 1 --noise 0" ;;
    20m) echo "--points 20000000 --files 2 --passes 6 --seed 1 --exponent 1 --noise 0" ;;
    100x100k) echo "--points 100000 --files 100 --passes 3 --seed 1 --exponent 1 --noise 0" ;;
  esac
}

# Simulates SET into WORK/SET unless a matching simulation is there.
simulate() {  # simulate SET
  local set=$1 dir=$WORK/$1 args stamp
  args=$(sim_args "$set")
  stamp="simulate_survey $args"
  if ((!RESIM)) && [[ -f $dir/.sim_params && $(<"$dir/.sim_params") == "$stamp" ]] &&
    [[ -f $dir/traj.txt && -f $dir/list.txt ]] && all_listed_exist "$dir"; then
    log "$set: reusing simulated survey in $dir"
    return
  fi
  log "$set: simulating ($args)"
  rm -rf -- "$dir"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$dir/sim.time" "$SIM" $args --out "$dir" >"$dir/sim.out" 2>&1 ||
    { cat "$dir/sim.out" >&2; echo "simulation of $set failed" >&2; exit 1; }
  echo "$stamp" >"$dir/.sim_params"
}

all_listed_exist() {
  local name
  while IFS= read -r name || [[ -n $name ]]; do
    name=${name%$'\r'}
    [[ -z $name || -f $1/$name ]] || return 1
  done <"$1/list.txt"
}

