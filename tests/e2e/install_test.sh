#!/usr/bin/env bash
# The installed tree is relocatable: cmake --install into a scratch prefix,
# move the prefix elsewhere, and the programs there find the library beside
# them (never the build folder's) and run on a simulated survey; the
# distributed one too, on two ranks, where built.
# Usage: install_test.sh BUILD_FOLDER
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix="$scratch/moved"
for program in "$prefix"/bin/*; do
  library="$(env -u LD_LIBRARY_PATH ldd "$program" | awk '/libKELDARO_LiDAR/ {print $3}')"
  if [[ -n "$library" && "$library" != "$prefix/bin/../lib/libKELDARO_LiDAR.so" ]]; then
    echo "$program takes $library, not the installed library" >&2
    exit 1
  fi
done
# The manual pages: in share/man/man1, and man finds them through PATH
# (man-db looks in ../share/man beside each folder of PATH).
for page in LAS_Vordix LAS_Vordix_trajectory LAS_Vordix_laz; do
  [[ -s "$prefix/share/man/man1/$page.1" ]] || { echo "no $page.1 installed" >&2; exit 1; }
  if command -v man >/dev/null; then
    found="$(env -u MANPATH PATH="$prefix/bin:$PATH" man -w "$page")"
    [[ "$found" == "$prefix/share/man/man1/$page.1" ]] || {
      echo "man $page finds $found, not the installed page" >&2
      exit 1
    }
  fi
done
mkdir "$scratch/survey"
cd "$scratch/survey"
env -u LD_LIBRARY_PATH "$prefix/bin/simulate_survey" --out . --files 2 --points 20000 >/dev/null
env -u LD_LIBRARY_PATH "$prefix/bin/LAS_Vordix" list.txt traj.txt 1 1 10 3600 -n >report.txt
grep -q "Optimal Range Normalization Exponent" report.txt
if [[ -x "$prefix/bin/LAS_Vordix_mpi" ]] && command -v mpirun >/dev/null; then
  env -u LD_LIBRARY_PATH OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    ASAN_OPTIONS=detect_leaks=0 mpirun --oversubscribe -n 2 "$prefix/bin/LAS_Vordix_mpi" \
    list.txt traj.txt 1 1 10 3600 -n >report_mpi.txt
  grep -q "Optimal Range Normalization Exponent" report_mpi.txt
fi
echo "installed tree ran from $prefix"
