#!/usr/bin/env bash
# The manual pages built from the option tables render with man -l without a
# complaint, LAS_Vordix.1 describes every option that LAS_Vordix --help
# lists, and LAS_Vordix_laz.1 its usage's option. Exits 77 (skipped) where man
# is not installed.
# Usage: man_page_test.sh BUILD_FOLDER
set -euo pipefail
build="$1"
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for page in LAS_Vordix LAS_Vordix_trajectory LAS_Vordix_laz; do
  LC_ALL=C MANPAGER=cat MANWIDTH=200 man -l "$build/man/$page.1" >"$scratch/$page.txt" \
    2>"$scratch/$page.err"
  if [[ -s "$scratch/$page.err" ]]; then
    echo "man -l $page.1 complains:" >&2
    cat "$scratch/$page.err" >&2
    exit 1
  fi
  grep -q "^NAME" "$scratch/$page.txt"
done
# The option words of the usage, each a tagged paragraph of the page.
"$build/LAS_Vordix" --help | sed -n 's/^           \(-[a-z]*\).*/\1/p' >"$scratch/options"
[[ -s "$scratch/options" ]]
while read -r option; do
  if ! grep -q "^       $option\b" "$scratch/LAS_Vordix.txt"; then
    echo "LAS_Vordix.1 does not describe $option" >&2
    exit 1
  fi
done <"$scratch/options"
# The sub-commands' options, as their usage shows them: [-rate HZ], (-crs CRS | -like FILE).
"$build/LAS_Vordix_trajectory" | grep -oE '[[(|] ?-[a-z-]+' | tr -d '[(| ' | sort -u \
  >"$scratch/trajectory_options" || true
[[ -s "$scratch/trajectory_options" ]]
while read -r option; do
  grep -q "^       $option\b" "$scratch/LAS_Vordix_trajectory.txt" || {
    echo "LAS_Vordix_trajectory.1 does not describe $option" >&2
    exit 1
  }
done <"$scratch/trajectory_options"
# The codec tool's option, as its usage shows it: [-chunk N].
"$build/LAS_Vordix_laz" | grep -oE '\[-[a-z]+' | tr -d '[' | sort -u >"$scratch/laz_options" || true
[[ -s "$scratch/laz_options" ]]
while read -r option; do
  grep -q "^       $option\b" "$scratch/LAS_Vordix_laz.txt" || {
    echo "LAS_Vordix_laz.1 does not describe $option" >&2
    exit 1
  }
done <"$scratch/laz_options"
echo "man pages: all render, every option described"
