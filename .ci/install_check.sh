#!/usr/bin/env bash
# The installed programs run with the build folder gone: cmake --install into
# a fresh prefix, move the build folder away, simulate the demo survey and
# run LAS_Vordix (and LAS_Vordix_mpi on two ranks, where built) on it from the
# prefix. Usage: .ci/install_check.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute: the clean-up runs from the survey folder.
build="$(cd "${1:-build}" && pwd)"
scratch="$(mktemp -d)"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
mv "$build" "$build.away"
trap 'mv "$build.away" "$build"; rm -rf "$scratch"' EXIT
test -s "$prefix/share/man/man1/LAS_Vordix.1"
test -s "$prefix/share/man/man1/LAS_Vordix_trajectory.1"
mkdir "$scratch/survey"
cd "$scratch/survey"
"$prefix/bin/simulate_survey" --out . --files 2 --points 100000 --passes 3 --exponent 1.5 \
  --noise 0.03 --seed 2024 >/dev/null
"$prefix/bin/LAS_Vordix" list.txt traj.txt 1 1 10 3600 -n >report.txt
grep -q "Optimal Range Normalization Exponent" report.txt
if [ -x "$prefix/bin/LAS_Vordix_mpi" ]; then
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    mpirun --oversubscribe -n 2 "$prefix/bin/LAS_Vordix_mpi" list.txt traj.txt 1 1 10 3600 -n \
    >report_mpi.txt
  grep -q "Optimal Range Normalization Exponent" report_mpi.txt
fi
echo "install check: the installed programs ran with $build moved away"
