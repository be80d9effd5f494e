#!/usr/bin/env bash
# demo/install_packages.sh on a machine without the packages, played by
# stand-ins for dpkg, apt-get, id and sudo on PATH: as root it installs
# what is missing (and says so), through sudo where that needs no password,
# and otherwise prints the apt-get line and fails without installing.
# Usage: demo_packages_test.sh SOURCE_FOLDER
set -euo pipefail
script="$1/demo/install_packages.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
bin="$scratch/bin"
mkdir -p "$bin"
# Every package is missing but cmake; apt-get and sudo write down their calls.
cat >"$bin/dpkg" <<'STUB'
#!/usr/bin/env bash
[ "$2" = cmake ]
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$FAKE_UID"
STUB
cat >"$bin/sudo" <<'STUB'
#!/usr/bin/env bash
[ "$FAKE_SUDO" = yes ] || exit 1
shift
[ "$1" = true ] && exit 0
echo "sudo $*" >>"$CALLS"
"$@"
STUB
chmod +x "$bin"/*
export CALLS="$scratch/calls"
fail() { echo "FAIL: $*" >&2; exit 1; }

run() {  # uid sudo -> status; output in $scratch/out
  rm -f "$CALLS"
  FAKE_UID="$1" FAKE_SUDO="$2" PATH="$bin:$PATH" bash "$script" >"$scratch/out" 2>&1
}

run 0 no || fail "as root: status $?"
grep -q "^=== Installing the missing Debian packages: g++ make python3 " "$scratch/out" ||
  fail "as root it says what it installs: $(cat "$scratch/out")"
grep -q "^apt-get install -y -q g++ make python3 .* openmpi-bin$" "$CALLS" ||
  fail "as root: $(cat "$CALLS")"
grep -q " cmake" "$CALLS" && fail "an installed package is installed again"

run 1000 yes || fail "through sudo: status $?"
grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q g++ " "$CALLS" ||
  fail "through sudo: $(cat "$CALLS")"

if run 1000 no; then fail "without root or sudo it must fail"; fi
[ ! -e "$CALLS" ] || fail "without root or sudo nothing is installed: $(cat "$CALLS")"
grep -q "^    apt-get install -y g++ make python3 .* openmpi-bin$" "$scratch/out" ||
  fail "without root it prints the apt-get line: $(cat "$scratch/out")"
echo "ok"
