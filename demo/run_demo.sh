#!/usr/bin/env bash
# Demo: simulate a small survey whose intensities fall off with range by a known exponent,
# then let LAS_Vordix find that exponent and write the normalised copies.
# Everything lands in demo/out: the survey, report.txt and the *_NormI.las files.
#
#   demo/run_demo.sh [BUILD_DIR]      (default: build/ at the top of the repository)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
out="$root/demo/out"
exponent=1.5
noise=0.03

# The Debian packages the build needs, installed where they are missing.
"$root/demo/install_packages.sh"

# Build the two programs (Release) unless they are up to date.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$(nproc)" --target simulate_survey LAS_Vordix

rm -rf "$out"
mkdir -p "$out"
echo
echo "=== Simulating two survey blocks of 100000 returns, true exponent $exponent, noise $noise"
"$build/simulate_survey" --out "$out" --files 2 --points 100000 --passes 3 \
  --exponent "$exponent" --noise "$noise" --seed 2024 | tee "$out/simulation.txt"

# The simulator's last line is the command that fits the survey, to be run inside it.
read -r -a command < <(tail -n 1 "$out/simulation.txt")
if [[ "${command[0]}" != "LAS_Vordix" ]]; then
  echo "unexpected simulator output: ${command[*]}" >&2
  exit 1
fi
echo
echo "=== Running: ${command[*]}"
(cd "$out" && "$build/LAS_Vordix" "${command[@]:1}") | tee "$out/report.txt"

echo
echo "=== True exponent $exponent; the tool reports:"
grep -a "Optimal Range Normalization Exponent:" "$out/report.txt"
ls -l "$out"/*_NormI.las
